/*
 * Connects the rules' events to what the player sees and hears, one handler for each kind of
 * event. wire_reactions clears the wiring and builds it again for the present role: the
 * presentation groups unless this is the server, then a guest's or a host's outbox when online.
 * Handlers keep no state of their own; they read the event's fields and look up the seat or
 * monster by number when they run, since it may not be there. What a field holds depends on the
 * event, so a handler and the code that raises its event must agree on it.
 */
#include "app/reactions.h"

#include <algorithm>
#include <string>

#include "assets/sounds.h"
#include "combat/damage.h"
#include "combat/death.h"
#include "combat/gore.h"
#include "core/events.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/doors.h"
#include "engine/render.h"
#include "items/catalogue.h"
#include "items/models.h"
#include "net/outbox.h"
#include "ui/hud.h"

namespace mv {

namespace {

// The seats this window shows: lines that say "du" belong to the first player's screen.
bool first(const Event& e) { return e.seat == 0; }

// Null for a seat number out of range and for a seat nobody has taken, so callers must test the
// result. The range is checked before the number is used as an index; a negative one would become
// a huge size_t.
Seat* seat_of_event(const Event& e) {
    if (e.seat < 0 || e.seat >= SEATS || !players.seat[static_cast<size_t>(e.seat)].P) return nullptr;
    return &players.seat[static_cast<size_t>(e.seat)];
}

void wire_seats() {
    // Here the key is the message's colour, while in the next handler it names the sound and x is
    // the volume, not a place.
    wire(Ev::told, [](const Event& e) { msg(e.text, e.key); });
    wire(Ev::sounded, [](const Event& e) { sfx(e.key, e.x); });
    wire(Ev::seat_dodged, [](const Event& e) {
        if (first(e)) msg("Ausgewichen!", "yellow");
    });
    wire(Ev::seat_parried, [](const Event& e) {
        msg("PARADE!", "yellow");
        sfx("clack");
        shake(0.15f);
        floater(e.x, EYE, e.z, "PARADE!", "#ffd23a");
    });
    wire(Ev::seat_blocked, [](const Event& e) {
        msg("Geblockt! (" + e.text + ", -" + std::to_string(e.amount) + " LP)", "light_gray");
        sfx("clack", 0.8);
        shake(0.2f);
        if (first(e)) show_hurt_fx("#aa0000", 0.12);
    });
    wire(Ev::seat_hurt, [](const Event& e) {
        if (!first(e)) {  // the second player reads its losses above its head
            if (Seat* s = seat_of_event(e)) floater(s->P->x, EYE + 0.3, s->P->z, "-" + std::to_string(e.amount), "#ff6a5a");
            sfx("hurt", 0.6);
            return;
        }
        msg(e.text + " trifft dich! (-" + std::to_string(e.amount) + " LP)", "red");
        sfx("hurt");
        shake(0.6f);
        show_hurt_fx("#aa0000", 0.4);
        // For this event x and z are where the blow came from, and they are used only when has_src
        // is set.
        if (e.has_src) show_hurt_mark(e.x, e.z);
    });
    wire(Ev::seat_poisoned, [](const Event& e) {
        if (!first(e)) return;
        msg("Du bist VERGIFTET!", "red");
        sfx("drink", 0.4);
    });
    wire(Ev::seat_burning, [](const Event& e) {
        if (!first(e)) return;
        msg("Du BRENNST!", "orange");
        sfx("fire", 0.4);
    });
    wire(Ev::seat_level_up, [](const Event& e) {
        msg("Stufe " + std::to_string(e.amount) + "! Du f\u00fchlst dich st\u00e4rker.", "yellow");
        sfx("lvl");
    });
    wire(Ev::seat_revived, [](const Event& e) {
        msg(e.seat == 1 ? "SPIELER 2 ist zur\u00fcck im Kampf!" : "Spieler 1 kehrt als K\u00f6rper zur\u00fcck.", "yellow");
    });
    wire(Ev::item_granted, [](const Event& e) {
        const bool gold = e.key == "gold";
        const bool gear = e.key == "schild" || e.key == "helm" || e.key == "brust" || e.key == "waffe";
        msg(e.text, gold || gear ? "yellow" : "light_gray");
        // The order of the tests matters: a weapon counts as gear for the yellow line but is
        // caught before the gear case, so it sounds like a plain pickup and not like armour.
        sfx(gold ? "gold" : e.key == "waffe" ? "pickup" : gear ? "equip" : "pickup");
        // A new shield changes what the seat holds in view, so its model is rebuilt; the other
        // gear needs no such step here.
        if (Seat* s = seat_of_event(e); s && e.key == "schild") build_shield_vm(*s);
    });
}

void wire_attacks() {
    wire(Ev::swing, [](const Event&) { sfx("swing"); });
    wire(Ev::shot, [](const Event& e) {
        if (e.text == "pfeil") {
            sfx("twang");
        } else if (e.text == "bolt") {
            sfx("fire", 0.7);
            if (Seat* s = seat_of_event(e)) {
                const WeaponDef& wd = cur_wdef(*s->P);
                if (wd.bolt) burst(e.x, EYE - 0.4, e.z, wd.bolt->col, 4);
            }
        } else {
            sfx("fire");
        }
    });
    wire(Ev::refused, [](const Event& e) {
        // rfind from position 0 compares only at the start of the text, so this asks whether the
        // line begins with the word.
        const bool quiet = e.text.rfind("Pfeilart", 0) == 0;
        msg(e.text, quiet ? "light_gray" : "orange");
    });
    wire(Ev::equipped, [](const Event& e) {
        Seat* s = seat_of_event(e);
        // The id is an index into the seat's weapons and is checked before the view model is
        // rebuilt, so a bad one changes nothing and says nothing.
        if (!s || e.id < 0 || e.id >= static_cast<int>(s->P->weapons.size())) return;
        build_weapon_vm(*s);
        sfx("equip");
        msg("Ausger\u00fcstet: " + wname(s->P->weapons[static_cast<size_t>(e.id)]), "light_gray");
    });
    wire(Ev::arrow_chosen, [](const Event& e) {
        Seat* s = seat_of_event(e);
        if (!s) return;
        msg("Pfeilart: " + item_name(e.text) + " (\u00d7" + std::to_string(inv_count(*s->P, e.text)) + ")", "light_gray");
        sfx("equip", 0.6);
    });
    wire(Ev::strike, [](const Event& e) {
        // An unflagged strike holds longer the larger its amount, up to a cap: 1 gives 0.065, 2
        // gives 0.08, and from 3 on the extra stays at 0.04, for 0.09 in all, the same as a
        // flagged strike.
        if (e.flag) hitstop(0.09);
        else hitstop(0.05 + std::min(0.04, 0.015 * e.amount));
        shake(e.flag || e.id == 1 ? 0.45f : 0.22f);
        hitmarker();
    });
    wire(Ev::wall_chipped, [](const Event& e) {
        burst(e.x, 1.6, e.z, "#8a8276", 6);
        sfx("clack");
        shake(0.2f);
        // Without the flag the wall has only lost a piece and the handler ends here; with it the
        // wall has broken open, and the louder effects below come on top of those above.
        if (!e.flag) {
            msg("Die Wand br\u00f6ckelt \u2026", "light_gray");
            return;
        }
        msg("KRACH! Die Wand bricht auf \u2014 eine Geheimnische!", "yellow");
        sfx("smash");
        shake(0.5f);
        if (e.id >= 0 && e.id < static_cast<int>(level.secrets.size())) {
            const SecretWall& w = level.secrets[static_cast<size_t>(e.id)];
            // Half a tile is added to the tile's corner so that the larger burst starts in its
            // middle; e.x and e.z are used only for the small one.
            burst(w.tx * TILE + TILE / 2, 1.6, w.tz * TILE + TILE / 2, "#8a8276", 20);
        }
    });
    wire(Ev::nova, [](const Event& e) {
        sfx("nova");
        shake(1.0f);
        hitstop(0.08);
        msg("FLAMMEN-NOVA! Die Luft brennt!", "orange");
        burst(e.x, 1.0, e.z, "#ff8820", 30, 9.0);
    });
}

void wire_creatures() {
    wire(Ev::creature_hit, [](const Event& e) {
        Monster* m = find_monster(e.id);
        if (!m) return;
        const MonDef& t = *m->t;
        // Hits on people show a number in their own colour and stop here, so they draw no blood
        // and never become the target set below.
        if (e.text == "npc" || e.text == "companion") {
            floater(m->x, 0.95 * t.h, m->z, std::to_string(e.amount), e.text == "npc" ? "#a8ffb0" : "#ff8a7a");
            if (m->hp > 0) sfx("hit", 0.4);
            return;
        }
        // The monster hit last becomes the target, and each further hit sets its time back to 2.5.
        combat.target_nid = e.id;
        combat.target_t = 2.5;
        burst(m->x, 0.6 * t.h, m->z, t.blood, e.flag ? 14 : 8, e.flag ? 6.0 : 4.0);
        floater(m->x, 0.95 * t.h, m->z, std::to_string(e.amount) + (e.flag ? "!" : ""),
                e.flag ? "#ff9a20" : e.text == "magic" ? "#c8b0ff" : "#ffffff");
        // A kill has its own sound; a guest's mirror dies only when the host says so, so its blow
        // always sounds, and the body it sees fall is torn as the host's will be.
        if (m->hp > 0 || run.guest) sfx(e.flag ? "crit" : t.bone ? "clack" : "hit");
        if (run.guest && m->hp <= 0) net_dismember(*m);
    });
    wire(Ev::creature_died, [](const Event& e) {
        msg(e.text + " stirbt." + (e.amount > 0 ? " +" + std::to_string(e.amount) + " EP" : ""), "yellow");
        sfx("kill");
        hitstop(0.1);
        shake(0.4f);
        // The body is torn only if the monster can still be found, so this event must be raised
        // before it is removed. Without a source no point is passed on, rather than a false one at
        // x and z.
        if (Monster* m = find_monster(e.id))
            dismember_toward(*m, e.has_src ? std::optional<glm::dvec2>(glm::dvec2(e.x, e.z)) : std::nullopt);
    });
    wire(Ev::friend_warned, [](const Event&) {
        msg("\"AU! Pass doch auf, wohin du schl\u00e4gst!\"", "orange");
        sfx("hurt", 0.4);
    });
    wire(Ev::companion_fell, [](const Event&) {
        msg("Dein Gef\u00e4hrte ist gefallen!", "red");
        sfx("hurt", 0.7);
    });
    wire(Ev::companion_turned, [](const Event&) {
        msg("\"VERR\u00c4TER!\" \u2014 Der Mensch greift dich an!", "red");
        sfx("alert", 0.8);
        shake(0.3f);
    });
}

}  // namespace

void wire_presentation() {
    wire_seats();
    wire_attacks();
    wire_creatures();
    wire_furniture_reactions();
}

void wire_reactions() {
    // Clearing comes first because this runs again when the role changes; otherwise a former
    // guest's outbox would stay wired beside the host's.
    unwire_all();
    if (!startup.SERVER) wire_presentation();
    // The two conditions exclude each other, and an offline run meets neither. A server that is
    // online and not a guest gets the host's outbox without the presentation.
    if (run.online && run.guest) wire_guest_outbox();
    if (run.online && !run.guest) wire_host_outbox();
}

}  // namespace mv
