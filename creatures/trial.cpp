/*
 * Runs a shrine trial from the first touch to the reward as a small state machine held in
 * shrine_ev. Starting it sets phase 0 and a short pause; each update then strikes fallen creatures
 * off the list, and once the list is empty and the pause has run out it spawns the next phase or,
 * after the last one, pays out. The shrine is looked up by index at each use, so a lost record
 * ends the trial. The shrine is marked used at the start, not at the reward, so use_shrine refuses
 * it even after a trial that was broken off.
 */
#include "creatures/trial.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/clock.h"
#include "base/random.h"
#include "base/util.h"
#include "core/color.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "core/events.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/behaviour.h"
#include "creatures/catalogue.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "creatures/stalker.h"
#include "items/ground.h"

namespace mv {

ShrineEv shrine_ev;

namespace {

// Two of the nine entries are "waffe"; listing a key again is how its share of the draws is
// raised.
const std::vector<std::string> REWARDS = {"waffe", "waffe", "htrank", "mtrank", "helm", "brust", "schild", "nova", "feuerpfeil"};

// Null for index -1 or one past the list. The pointer reaches into furniture.shrines, so fetch it
// anew instead of keeping it across frames.
Shrine* trial_shrine() {
    const int i = shrine_ev.shrine;
    if (i < 0 || i >= static_cast<int>(furniture.shrines.size())) return nullptr;
    return &furniture.shrines[static_cast<size_t>(i)];
}

void orb_colour(Shrine& s, const char* hex) {
    if (engine::alive(s.orb)) engine::set_color(s.orb, C(hex));
}

// A spot near the shrine, on the floor and clear of the shrine itself.
Pos _trial_spot(const Shrine& s) {
    // Up to 30 draws from a square of 4.5 to each side; if none fits, the spot beside the shrine
    // is taken without a test.
    for (int i = 0; i < 30; ++i) {
        const double x = s.x + rr(-4.5, 4.5);
        const double z = s.z + rr(-4.5, 4.5);
        const Tile t = tile_at(x, z);
        if (is_floor(t.x, t.z) && dist2(x, z, s.x, s.z) > 2.0) return {x, z};
    }
    return {s.x + 1.5, s.z};
}

// Capitals for a German name: the ASCII letters and the umlauts (two bytes each in UTF-8).
std::string shout(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == 0xC3 && i + 1 < name.size()) {
            const unsigned char n = static_cast<unsigned char>(name[i + 1]);
            out += name[i];
            // The small umlauts end in A4, B6 and BC and their capitals lie 0x20 lower, so C3 A4
            // becomes C3 84. Other second bytes pass unchanged, which leaves the sharp s (C3 9F)
            // as it is.
            out += static_cast<char>(n == 0xA4 || n == 0xB6 || n == 0xBC ? n - 0x20 : n);
            ++i;
        } else {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return out;
}

void _spawn_trial_wave() {
    Shrine* s = trial_shrine();
    if (!s) return;
    // The phase number was raised before this call and counts from 1. Phase 3 reads entry 2,
    // {"mobs", 10}, and with one shrine cleared asks for 10 + 2 = 12 creatures.
    const auto [kind, v] = TRIAL_PHASEN[static_cast<size_t>(shrine_ev.wave - 1)];
    const int sc = run.shrines_cleared;
    shrine_ev.mobs.clear();
    if (kind == "mobs") {
        const int n = v + 2 * sc;
        const std::vector<std::string>& pool = biome_monsters(run.depth);
        for (int i = 0; i < n; ++i) {
            const std::string& key = choice(pool);
            const Pos p = _trial_spot(*s);
            if (Monster* m = spawn_monster(key, p.x, p.z)) {
                m->aggro = true;
                shrine_ev.mobs.push_back(m->net_id);
            }
        }
        msg("WELLE: " + std::to_string(n) + " Kreaturen!", "orange");
        sfx("roar", 0.4);
        cr_shake(0.3f);
        return;
    }
    const std::string key(CHAMP_WAVES[static_cast<size_t>(v)]);
    const Pos p = _trial_spot(*s);
    Monster* m = spawn_monster(key, p.x, p.z);
    if (!m) return;
    if (run_hooks.seen) run_hooks.seen(key);
    // Champions grow with the shrines cleared before this one: after two, 100 hit points become
    // 150. The casts cut off fractions, so 7 damage after one shrine is 8.05 and stays 8. hp and
    // last_hp follow the new maximum so that all three agree.
    m->maxhp = static_cast<int>(m->maxhp * (1.0 + 0.25 * sc));
    m->hp = m->maxhp;
    m->last_hp = m->hp;
    m->dmg = static_cast<int>(m->dmg * (1.0 + 0.15 * sc));
    m->aggro = true;
    shrine_ev.mobs.push_back(m->net_id);
    msg(shout(m->t->name) + " ERSCHEINT!", "red");
    jaeger_scream(v == 2);  // a champion arrives screaming like the stalker
    cr_shake(0.5f);
}

void pass_trial(Shrine* s) {
    shrine_ev.active = false;
    run.shrines_cleared += 1;
    run.calm_levels = 2;
    // The count is taken after the increment: the first trial passed gives 4 items, the second 6,
    // and from the fifth on it stays at 12.
    const int n = std::max(4, std::min(12, 2 + 2 * run.shrines_cleared));
    if (s) {
        orb_colour(*s, "#4a5056");
        for (int i = 0; i < n; ++i) {
            const std::string& key = choice(REWARDS);
            const Pos p = _trial_spot(*s);
            drop_item(key, p.x, p.z, true);
        }
    }
    msg("PR\u00dcFUNG BESTANDEN! " + std::to_string(n) +
            " Belohnungen \u2014 und die Gruft ist f\u00fcr 2 Ebenen bes\u00e4nftigt (weniger Monster).",
        "yellow");
    sfx("lvl");
    cr_shake(0.3f);
}

// The orb turns slowly and bobs, so a shrine catches the eye from across its room.
void spin_orbs(double dt) {
    const double t = wall();
    for (Shrine& s : furniture.shrines) {
        if (!engine::alive(s.orb)) continue;
        glm::vec3 r = engine::rot(s.orb);
        r.y = static_cast<float>(std::fmod(r.y + dt * (s.used ? 30.0 : 60.0), 360.0));
        engine::set_rot(s.orb, r);
        glm::vec3 p = engine::pos(s.orb);
        // The shrine's x shifts the phase, so shrines at different x do not bob in step; the
        // height stays between 1.79 and 1.91.
        p.y = static_cast<float>(1.85 + 0.06 * std::sin(t * 2.0 + s.x));
        engine::set_pos(s.orb, p);
    }
}

}  // namespace

int near_shrine(double x, double z) {
    for (size_t i = 0; i < furniture.shrines.size(); ++i) {
        const Shrine& s = furniture.shrines[i];
        if (!s.used && dist2(x, z, s.x, s.z) < SHRINE_REACH2) return static_cast<int>(i);
    }
    return -1;
}

std::string shrine_prompt(double x, double z) {
    if (near_shrine(x, z) < 0) return "";
    return p2_active() ? "[E]  Schrein ber\u00fchren \u2014 PR\u00dcFUNG (beide Spieler n\u00f6tig!)"
                       : "[E]  Schrein ber\u00fchren \u2014 PR\u00dcFUNG starten";
}

void use_shrine(int i, const std::string& who) {
    if (i < 0 || i >= static_cast<int>(furniture.shrines.size())) return;
    Shrine& s = furniture.shrines[static_cast<size_t>(i)];
    if (s.used || shrine_ev.active) return;
    // A guest leaves the shrine and shrine_ev untouched and only reports the request.
    if (run.guest) {
        report({.kind = Ev::furniture_asked, .seat = seat_of(who), .id = i, .text = "schrein"});
        msg("Pr\u00fcfung wird gestartet \u2026", "yellow");
        sfx("boss", 0.7);
        return;
    }
    const bool p2 = who == "P2";
    const double now = run.world_t;
    s.touch[p2 ? "P2" : "P1"] = now;
    // Both must touch it only side by side at one screen: an online pair's touches come apart.
    if (p2_active() && !players.seat[1].remote) {
        auto other = s.touch.find(p2 ? "P1" : "P2");
        // Touch times are kept per player and a new touch overwrites the old one. With P1 at 10.0,
        // P2 starts the trial at 15.9 but not at 16.0; that later touch then waits for P1 in turn.
        if (other == s.touch.end() || std::abs(now - other->second) >= SHRINE_BOTH_WINDOW) {
            msg(owner_label(who) + " ber\u00fchrt den Schrein \u2026 " + (p2 ? "SPIELER 1" : "SPIELER 2") +
                    " muss AUCH ber\u00fchren!",
                "yellow");
            sfx("equip", 0.6);
            orb_colour(s, "#ffd23a");
            return;
        }
    }
    start_shrine_trial(i);
}

void start_shrine_trial(int i) {
    if (i < 0 || i >= static_cast<int>(furniture.shrines.size())) return;
    Shrine& s = furniture.shrines[static_cast<size_t>(i)];
    shrine_ev = ShrineEv{true, 0, i, {}, 1.2};
    s.used = true;
    orb_colour(s, "#ff5040");
    msg("DIE PR\u00dcFUNG BEGINNT \u2014 drei Wellen. \u00dcberlebt!", "red");
    sfx("boss");
    cr_shake(0.5f);
}

void update_shrine_trial(double dt) {
    spin_orbs(dt);
    if (!shrine_ev.active) return;
    // Its shrine went with its level: the trial went with it.
    if (!trial_shrine()) return end_shrine_trial();
    // A creature counts as beaten as soon as it is dying, so the next phase need not wait for its
    // body to vanish.
    std::erase_if(shrine_ev.mobs, [](int id) {
        const Monster* m = find_monster(id);
        return !m || m->dying > 0;
    });
    if (!shrine_ev.mobs.empty()) return;
    // The pause runs only while no creature is left. It is set when a phase starts, so it becomes
    // the breather after that phase, and the reward too comes only after it.
    shrine_ev.pause -= dt;
    if (shrine_ev.pause > 0) return;
    if (shrine_ev.wave >= static_cast<int>(TRIAL_PHASEN.size())) return pass_trial(trial_shrine());
    shrine_ev.wave += 1;
    shrine_ev.pause = 1.6;
    _spawn_trial_wave();
}

void end_shrine_trial() { shrine_ev = ShrineEv{}; }

}  // namespace mv
