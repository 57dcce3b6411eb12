// The second player fights, falls and carries: its pad's attacks, blows it takes, the ghost and
// the death boxes, its HUD, inventory list and radial menu.
#include <cmath>

#include "tests/coop/coop_fixture.h"

#include "app/players.h"
#include "combat/damage.h"
#include "coop/p2.h"
#include "coop/p2_interact.h"
#include "coop/p2_ui.h"
#include "core/furniture.h"
#include "core/level.h"
#include "core/player.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "dungeon/world.h"
#include "engine/scene.h"
#include "items/deathbox.h"
#include "items/ground.h"
#include "items/inventory.h"
#include "items/weapons.h"
#include "ui/hud.h"
#include "ui/shop.h"

namespace {

// Both players in one open hall, the second facing +z, nobody else around.
struct P2Play : CoopRun {
    static Seat& two() { return p2_seat(); }
    static Player& p2() { return *p2_seat().P; }
    // Builds the scene in a fixed order: the run starts, the second player joins, and only then
    // are the walls, blocked tiles and monsters of the generated level taken away. A failed ASSERT
    // in here leaves only this helper, not the test that called it.
    static void open_hall() {
        start("krieger");
        ASSERT_TRUE(enable_coop("krieger"));
        // Fills the grid with 1 at its present size, so the hall keeps the level's width and
        // height.
        level.grid.assign(level.grid.size(), 1);
        level.blocked_tiles.clear();
        while (!creatures.monsters.empty()) remove_monster(creatures.monsters.front()->net_id);
        two().yaw = 0.0;
        two().pitch = 0.0;
        two().attack.attack_t = 0.0;  // past the pause after joining
        p2().x = level.GW * TILE / 2.0;
        p2().z = level.GH * TILE / 2.0;
        // Six units aside along x, so the first player is not in the line ahead of the second,
        // which runs along z.
        P().x = p2().x + 6.0;
        P().z = p2().z;
    }
    // One frame of the second player with the pad as given; presses last this frame only.
    static void pad_frame(std::set<int> pressed = {}, float r2 = -1.0f, float l2 = -1.0f, double dt = 1.0 / 60.0) {
        PAD.ok = true;
        // A press also counts as held, and is copied here before the set is moved away below. Only
        // the press is cleared at the end of the frame; the button stays in PAD.held until a test
        // empties it.
        PAD.held.insert(pressed.begin(), pressed.end());
        PAD.pressed = std::move(pressed);
        PAD.r2 = r2;
        PAD.l2 = l2;
        // The world clock is moved by hand because only the second player's update runs here, not
        // the whole frame.
        run.world_t += dt;
        update_second_player(dt);
        PAD.pressed.clear();
    }
    // Places a creature relative to the second player, so with yaw 0 a positive dz is ahead and a
    // negative one behind.
    static Monster* put(const std::string& key, double dx, double dz) {
        Monster* m = spawn_monster(key, p2().x + dx, p2().z + dz);
        m->aggro = false;
        return m;
    }
};

// Feeds the second player through a virtual SDL joystick and pad_update, where P2Play writes the
// fields of PAD itself.
struct P2Pad : VirtualPad {
    static Player& p2() { return *p2_seat().P; }
};

}  // namespace

TEST_F(P2Pad, TheR2TriggerSwingsAtTheNearestCreatureAheadAndNoneBehind) {
    SDL_Joystick* j = plug();
    start("krieger");
    ASSERT_TRUE(enable_coop("krieger"));
    level.grid.assign(level.grid.size(), 1);
    level.blocked_tiles.clear();
    while (!creatures.monsters.empty()) remove_monster(creatures.monsters.front()->net_id);
    Seat& s = p2_seat();
    s.yaw = 0.0;
    s.attack.attack_t = 0.0;  // past the pause after joining
    p2().weapons = {WeaponInst{"axt", 1}};  // a cleaving weapon, and still one target
    p2().x = level.GW * TILE / 2.0;
    p2().z = level.GH * TILE / 2.0;
    Monster* near = spawn_monster("goblin", p2().x, p2().z + 1.4);
    Monster* far = spawn_monster("goblin", p2().x, p2().z + 1.9);
    // At 1.2 units this one is the closest of the three, so picking by distance alone, without
    // regard to facing, would fail the test.
    Monster* behind = spawn_monster("goblin", p2().x, p2().z - 1.2);
    // The ids are kept because the creatures are looked up afresh after the frames, without
    // relying on pointers held across the updates.
    const int ids[3] = {near->net_id, far->net_id, behind->net_id};
    for (Monster* m : {near, far, behind}) m->hp = m->maxhp = 500;

    SDL_JoystickSetVirtualAxis(j, 5, 32767);  // R2 all the way in
    // Half a second with the trigger held throughout. The order matters: SDL takes in the axis,
    // pad_update reads it, and only then does the second player act on it.
    for (int i = 0; i < 30; ++i) {
        SDL_PumpEvents();
        pad_update(1.0 / 60.0);
        run.world_t += 1.0 / 60.0;
        update_second_player(1.0 / 60.0);
    }
    const Monster* hit = find_monster(ids[0]);
    EXPECT_LT(hit->hp, 500) << "the nearest creature ahead takes the blow";
    EXPECT_LE(500 - hit->hp, 2 * (wdmg(WeaponInst{"axt", 1}) + 2)) << "the weapon's roll, doubled at most";
    EXPECT_EQ(find_monster(ids[1])->hp, 500) << "the second player's blow falls on the nearest only";
    EXPECT_EQ(find_monster(ids[2])->hp, 500) << "nothing behind the second player is hit";
    EXPECT_GT(s.attack.attack_t, 0.0) << "one pull, one swing: holding R2 does not swing again at once";
}

TEST_F(P2Play, StaffBoltsAndTheFireSpellCostManaAndFlyAsTheSecondPlayersShots) {
    open_hall();
    Player& p = p2();
    p.weapons = {WeaponInst{"zauberstab", 1}};
    p.wi = 0;
    p.mp = p.maxmp = 40;
    const size_t shots0 = shots.projectiles.size();
    // One frame with R2 fully pulled; -1 is the trigger at rest.
    pad_frame({}, 1.0f);
    EXPECT_EQ(p.mp, 40 - 3) << "a bolt from a weapon of little magic costs 3";
    ASSERT_EQ(shots.projectiles.size(), shots0 + 1);
    EXPECT_TRUE(shots.projectiles.back().own);
    EXPECT_EQ(shots.projectiles.back().seat, 1);
    // The pad's own bolt: weapon damage plus the staff's magic, 16 units a second for 2.2 s.
    EXPECT_EQ(shots.projectiles.back().dmg, wdmg(WeaponInst{"zauberstab", 1}) + weapon_def("zauberstab")->magic);
    EXPECT_NEAR(std::hypot(shots.projectiles.back().vx, shots.projectiles.back().vy, shots.projectiles.back().vz), 16.0, 1e-9);
    EXPECT_NEAR(shots.projectiles.back().life, 2.2, 1e-9);
    pad_frame({}, -1.0f);

    const int before = p.mp;
    // The level is set on the first player because the spell's damage is read from there: level 6
    // adds 2 * 6 = 12 to the class's fire value.
    P().level = 6;
    pad_frame({PAD_BTN.r1});
    EXPECT_EQ(p.mp, before - 8) << "R1 casts the fire spell";
    EXPECT_TRUE(shots.projectiles.back().feuer);
    EXPECT_EQ(shots.projectiles.back().dmg, p.cls->fire + 2 * 6) << "the first player's level, no staff bonus";

    p.mp = 1;
    // Both waits are cleared so that only the lack of mana can stop the shots: 1 is left, while
    // the bolt costs 3 and the spell 8.
    two().attack.attack_t = two().attack.fire_t = 0;
    const size_t shots1 = shots.projectiles.size();
    pad_frame({}, 1.0f);
    pad_frame({PAD_BTN.r1}, -1.0f);
    EXPECT_EQ(shots.projectiles.size(), shots1) << "short of mana nothing flies";
    EXPECT_EQ(p.mp, 1);
}

TEST_F(P2Play, TheGuardOnL2ParriesThenBlocksFromEverySide) {
    open_hall();
    // One blow of 10 per row. A negative raised_ago means the guard is not raised at all, lost is
    // the health it costs, and counted is what damage_player must return.
    struct Case {
        const char* what;
        bool shield;
        double raised_ago;
        double from_dz;  // the attacker's side: ahead (+) or behind (-)
        int lost;
        bool counted;
    };
    // The first and fourth rows strike at the same moment after the guard goes up, yet only the
    // shield parries; bare arms still let 6 of 10 through. Once the window has passed, a shield
    // lets 3 through.
    const Case cases[] = {
        {"parried at once with a shield", true, 0.0, 1.5, 0, false},
        {"parried from behind too", true, 0.0, -1.5, 0, false},
        {"blocked with a shield after the window", true, 0.4, -1.5, 3, true},
        {"blocked bare-armed", false, 0.0, 1.5, 6, true},
        {"no guard", false, -1.0, 1.5, 10, true},
    };
    for (const Case& c : cases) {
        Player& p = p2();
        p.hp = p.maxhp = 100;
        // Without armour the loss comes from the guard alone.
        p.armor = Armor{};
        p.shield = c.shield ? std::optional<TierInst>(TierInst{1}) : std::nullopt;
        // Cleared so that no protection left from the row before can swallow this blow.
        two().invuln = 0;
        pad_frame({}, -1.0f, -1.0f);  // the guard down first
        if (c.raised_ago >= 0) {
            pad_frame({}, -1.0f, 1.0f);
            ASSERT_TRUE(two().attack.blocking) << c.what;
            // Ages the guard without running a frame: it stays up while the clock moves on, so 0.4
            // s lies past the parry window and 0.0 within it.
            run.world_t += c.raised_ago;
        }
        Monster* m = put("goblin", 0.0, c.from_dz);
        // The attacker is passed along with its position, since a parry has to stagger that very
        // creature.
        const bool counted = damage_player(two(), 10, "Gnoll", Pos{m->x, m->z}, m);
        EXPECT_EQ(counted, c.counted) << c.what;
        EXPECT_EQ(100 - p.hp, c.lost) << c.what;
        // A parry returns false, costs nothing and staggers the attacker for 0.6 s.
        if (!counted) {
            EXPECT_DOUBLE_EQ(m->stagger_t, 0.6) << c.what;
        }
        // Removed so that the next row again faces a single attacker.
        remove_monster(m->net_id);
    }
    // Armour softens an unguarded blow for the second player as for the first.
    pad_frame({}, -1.0f, -1.0f);
    p2().hp = 100;
    p2().armor = Armor{TierInst{4}, TierInst{4}};
    EXPECT_TRUE(damage_player(two(), 20, "Gnoll"));
    EXPECT_GT(p2().hp, 80);
}

TEST_F(P2Play, TheSecondHudShowsItsOwnNumbersAfterAHit) {
    open_hall();
    p2().hp = p2().maxhp = 60;
    // A number unlike the second player's, so a HUD that read the wrong player would show it.
    P().hp = 17;
    // The first frame brings the HUD up; the one after the blow refreshes it, as the text is
    // checked only then.
    pad_frame();
    ASSERT_TRUE(engine::ui_alive(p2_ui.hud.txt));
    ASSERT_TRUE(damage_player(two(), 9, "Gnoll"));
    pad_frame();
    EXPECT_EQ(engine::ui_text(p2_ui.hud.txt), "P2  51/60");
    const float full = engine::ui_size(p2_ui.hud.bar_bg).x;
    // The bar shrinks with health: 51 of 60 leaves 0.85 of the background's width.
    EXPECT_NEAR(engine::ui_size(p2_ui.hud.bar).x, full * 51.0f / 60.0f, 1e-4);
    EXPECT_GT(engine::ui_pos(p2_ui.hud.bar).x, 0.0f) << "the right half";
}

TEST_F(P2Play, AFallLeavesAGhostAndABoxTheNextLevelRevivesAndOnlyTheLastFallEndsTheRun) {
    open_hall();
    p2().inv = {{"brot", 3}, {"htrank", 1}};
    p2().gold = 40;
    p2().weapons = {WeaponInst{"schwert", 2}, WeaponInst{"axt", 1}};
    p2().shield = TierInst{2};
    // Far more than the health left, so one blow is enough; the return value still says that it
    // counted.
    EXPECT_TRUE(damage_player(two(), 999, "Gnoll"));
    EXPECT_TRUE(in_state(State::play)) << "the first player still stands";
    EXPECT_FALSE(p2().alive);
    EXPECT_FALSE(p2_active());
    ASSERT_EQ(death_boxes.list.size(), 1u);
    const DeathBox& box = death_boxes.list[0];
    EXPECT_EQ(box.owner, "P2");
    EXPECT_TRUE(engine::alive(box.e));
    EXPECT_EQ(box.payload.gold, 40);
    EXPECT_EQ(p2().weapons, (std::vector<WeaponInst>{WeaponInst{"faust", 0}})) << "only the fists stay";
    EXPECT_TRUE(p2().inv.empty());
    EXPECT_FALSE(p2().shield);
    EXPECT_EQ(msglog.LOG.back().first, "SPIELER 2 ist gefallen \u2014 er wandert als Geist bis zur Leiter.");
    pad_frame();
    EXPECT_EQ(engine::ui_text(p2_ui.hud.txt), "P2  GEIST");
    EXPECT_FALSE(damage_player(two(), 5, "Gnoll")) << "a ghost cannot be hurt";
    const double z0 = p2().z;
    // The stick leans only 0.3 of the way, yet 12 frames at 6 units a second must carry the ghost
    // the full 1.2 units.
    PAD.ly = -0.3f;
    for (int i = 0; i < 12; ++i) pad_frame();
    PAD.ly = 0.0f;
    EXPECT_NEAR(p2().z - z0, 6.0 * 12 / 60.0, 1e-6) << "a ghost flies at one pace, however far the stick leans";

    // The first player picks the box up, carries it down and sets it down; the second, back in
    // its body, takes its things back.
    P().x = box.x + 1.0;
    P().z = box.z;
    ASSERT_TRUE(interact_death_box("P1"));
    // actor_carrying gives the index of the carried box in death_boxes.list, here the only one,
    // and -1 for empty hands.
    EXPECT_EQ(actor_carrying("P1"), 0);
    EXPECT_FALSE(interact_death_box("P1")) << "the key again does not put it down";
    EXPECT_EQ(actor_carrying("P1"), 0);
    // The descent is done by hand: the depth goes up first, then the level is built.
    run.depth += 1;
    start_level();
    EXPECT_TRUE(p2().alive);
    EXPECT_EQ(p2().hp, std::max(1, p2().maxhp / 2));
    ASSERT_EQ(death_boxes.list.size(), 1u) << "a carried box comes along";
    ASSERT_TRUE(drop_carried_box("P1"));
    EXPECT_EQ(msglog.LOG.back().first, "Spieler 1 legt die Seelenkiste ab.");
    // The box now lies where the first player stands, so the second is moved there to be in reach.
    p2().x = P().x;
    p2().z = P().z;
    // Two loaves in hand against three in the box: taking it back must leave 3, not 5.
    p2().inv = {{"brot", 2}};
    ASSERT_TRUE(interact_death_box("P2"));
    EXPECT_TRUE(death_boxes.list.empty());
    EXPECT_EQ(inv_count(p2(), "brot"), 3) << "the larger count, not the sum";
    EXPECT_EQ(p2().gold, 40);
    EXPECT_EQ(p2().weapons.size(), 2u) << "the fists go once a real weapon is back";
    EXPECT_EQ(p2().shield, TierInst{2});

    // The first player falls beside a living partner: a ghost; then the partner's fall ends it.
    EXPECT_TRUE(damage_player(p1, 999, "Gnoll"));
    EXPECT_TRUE(in_state(State::play));
    EXPECT_FALSE(P().alive);
    EXPECT_EQ(death_boxes.list.back().owner, "P1");
    // Neither leftover poison nor invulnerability may interfere, since this blow has to be the one
    // that ends the run and gives the killer's name.
    p2().poison_t = 0;
    two().invuln = 0;
    EXPECT_TRUE(damage_player(two(), 999, "Troll"));
    EXPECT_TRUE(in_state(State::dead));
    // The name comes from the last fall, not from the Gnoll that felled the first player.
    EXPECT_EQ(run.stats.killed_by, "Troll");
}

TEST_F(P2Play, ABoxLeftLyingIsLostWithItsLevel) {
    open_hall();
    damage_player(two(), 999, "Gnoll");
    ASSERT_EQ(death_boxes.list.size(), 1u);
    // Nobody has picked the box up, so it cannot come along to the new level.
    run.depth += 1;
    start_level();
    EXPECT_TRUE(death_boxes.list.empty());
    // The whole log is searched, because building the level may write further lines after this
    // one.
    EXPECT_TRUE(std::any_of(msglog.LOG.begin(), msglog.LOG.end(), [](const auto& l) {
        return l.first == "Die Seelenkiste von Spieler 2 blieb zur\u00fcck \u2014 Ausr\u00fcstung verloren!";
    }));
}

TEST_F(P2Play, TheListOpensOnL1UsesPutsOnTheHotbarAndDrops) {
    open_hall();
    Player& p = p2();
    // Listed out of order on purpose: the entries must come out as sword, potion, bread, cheese.
    p.inv = {{"kaese", 1}, {"htrank", 2}, {"brot", 1}};
    // Bread holds the first slot, so the cheese put on the hotbar later has to land on the second.
    p.hotbar = {"brot", "", "", "", ""};
    p.hp = 20;
    p.maxhp = 100;
    pad_frame({PAD_BTN.l1});
    ASSERT_TRUE(p2_ui.inv.open);
    EXPECT_TRUE(engine::ui_visible(p2_ui.inv.root));
    const std::vector<P2Entry> e = p2_inv_entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].value, "htrank") << "potions before food";
    EXPECT_EQ(e[2].value, "brot");
    EXPECT_EQ(e[3].value, "kaese");

    const double x0 = p.x;
    PAD.ly = -1.0f;  // the stick moves the selection, not the player
    pad_frame({PAD_BTN.dpu});
    PAD.ly = 0.0f;
    EXPECT_EQ(x0, p.x);
    EXPECT_EQ(p2_ui.inv.sel, 1);
    pad_frame({PAD_BTN.kreuz});
    EXPECT_EQ(p.hp, 45);
    EXPECT_EQ(inv_count(p, "htrank"), 1);

    // One potion is left, so the list keeps its four entries; down and right each step on by one,
    // from 1 to 3.
    pad_frame({PAD_BTN.dpu});
    pad_frame({PAD_BTN.dpr});
    ASSERT_EQ(p2_inv_entries()[static_cast<size_t>(p2_ui.inv.sel)].value, "kaese");
    pad_frame({PAD_BTN.viereck});
    EXPECT_EQ(p.hotbar[1], "kaese");
    EXPECT_EQ(msglog.LOG.back().first, "P2 legt K\u00e4se auf Hotbar 2.");

    p2_ui.inv.sel = 0;  // the sword: the last real weapon may go, the fists stay
    pad_frame({PAD_BTN.dreieck});
    EXPECT_EQ(p.weapons, (std::vector<WeaponInst>{WeaponInst{"faust", 0}}));
    // Only the fists are listed as a weapon now, and dropping them must change nothing.
    p2_ui.inv.sel = 0;
    pad_frame({PAD_BTN.dreieck});
    EXPECT_EQ(p.weapons.size(), 1u);
    pad_frame({PAD_BTN.kreis});
    EXPECT_FALSE(p2_ui.inv.open);

    // The d-pad on the hotbar: slot 1 is up.
    p.hotbar[0] = "htrank";
    p.hp = 20;
    // With the list closed the same pad uses the hotbar: the last potion heals 25 and is used up.
    pad_frame({PAD_BTN.dpo});
    EXPECT_EQ(p.hp, 45);
    EXPECT_EQ(inv_count(p, "htrank"), 0);
}

TEST_F(P2Play, TheRadialMenuOpensOnAHeldL1AndAShortTapOpensTheList) {
    open_hall();
    // With this setting L1 tells a hold from a tap, instead of opening the list on the press.
    SETTINGS.p2menu = "rad";
    Player& p = p2();
    p.inv = {{"htrank", 1}};
    p.hp = 20;
    p.maxhp = 100;
    PAD.held = {PAD_BTN.l1};
    pad_frame({PAD_BTN.l1});
    // Together with the press this holds L1 for a little over 0.3 s, long enough to count as a
    // hold.
    for (int i = 0; i < 18; ++i) pad_frame();
    ASSERT_TRUE(p2_ui.rad.open);
    const std::vector<P2Entry> r = p2_rad_entries();
    ASSERT_EQ(r.size(), 2u);  // the sword at the top, the potion at the bottom
    PAD.lx = 0.0f;
    PAD.ly = 1.0f;
    pad_frame();
    EXPECT_EQ(p2_ui.rad.sel, 1);
    EXPECT_EQ(engine::ui_text(p2_ui.rad.lbl), "Heiltrank");
    PAD.ly = 0.0f;
    // Letting go of L1 closes the menu and uses the selected entry, here the potion: 20 becomes
    // 45.
    PAD.held.clear();
    pad_frame();
    EXPECT_FALSE(p2_ui.rad.open);
    EXPECT_EQ(p.hp, 45);

    PAD.held = {PAD_BTN.l1};
    pad_frame({PAD_BTN.l1});
    // Released by the very next frame; without this line pad_frame would leave L1 held.
    PAD.held.clear();
    pad_frame();
    EXPECT_FALSE(p2_ui.rad.open);
    EXPECT_TRUE(p2_ui.inv.open) << "a short tap opens the list";
}

TEST_F(P2Play, TheSecondPlayerCarriesAndSetsDownTheFirstPlayersBoxFromItsList) {
    open_hall();
    P().x = p2().x + 1.0;
    P().z = p2().z;
    damage_player(p1, 999, "Gnoll");
    ASSERT_EQ(death_boxes.list.size(), 1u);
    pad_frame();
    EXPECT_EQ(engine::ui_text(p2_ui.hud.prompt), "[Viereck]  Seelenkiste aufnehmen");
    pad_frame({PAD_BTN.viereck});
    EXPECT_EQ(actor_carrying("P2"), 0);
    pad_frame({PAD_BTN.l1});
    ASSERT_FALSE(p2_inv_entries().empty());
    EXPECT_EQ(p2_inv_entries()[0].label, "Seelenkiste (Spieler 1)");
    // A carried box heads the list, before the weapons, so the drop button acts on it here.
    p2_ui.inv.sel = 0;
    pad_frame({PAD_BTN.dreieck});
    EXPECT_EQ(actor_carrying("P2"), -1);
    EXPECT_TRUE(engine::alive(death_boxes.list[0].e));
    EXPECT_NE(p2_inv_entries()[0].kind, "kiste");
}

// The square serves the nearest thing in reach, and the prompt names that same thing: beside a
// chest and the trader, whichever stands nearer.
TEST_F(P2Play, TheSquareServesTheNearestTargetItsPromptNames) {
    open_hall();
    // Whatever else could be in reach is removed, leaving just the chest and the trader to
    // compare.
    furniture.chests.clear();
    furniture.doors.clear();
    furniture.shrines.clear();
    ground.items.clear();
    struct Case {
        double chest_dx, trader_dz;
        const char* label;
        bool chest_opens;
    };
    // The chest is nearer in the first row, 1.5 against 2.5, and the trader in the second, 1.0
    // against 2.7.
    for (const Case c : {Case{1.5, 2.5, "Truhe \u00f6ffnen", true}, Case{2.7, 1.0, "Mit dem H\u00e4ndler handeln", false}}) {
        close_shop();
        Chest chest;
        chest.x = p2().x + c.chest_dx;
        chest.z = p2().z;
        furniture.chests = {chest};
        furniture.trader = Trader{p2().x, p2().z + c.trader_dz};
        std::optional<P2Target> t = p2_interact_target();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->label, c.label);
        pad_frame({PAD_BTN.viereck});
        // One press must serve exactly one of the two: either the chest opens or the shop does.
        EXPECT_EQ(furniture.chests[0].opened, c.chest_opens) << c.label;
        EXPECT_EQ(shop_open_for("P2"), !c.chest_opens) << c.label;
    }
    close_shop();
}

// The first player's prompt names what E serves: its death box before an item beside it.
TEST_F(P2Play, TheFirstPlayersPromptAndKeyAgreeOnABoxBesideAnItem) {
    open_hall();
    // No fall has made this box, so the test creates its entity and destroys it again after
    // emptying the list.
    engine::Entity box_e = engine::create();
    DeathBox box;
    box.owner = "P1";
    box.x = P().x + 0.5;
    box.z = P().z;
    box.e = box_e;
    death_boxes.list = {box};
    GroundItem it;
    it.key = "brot";
    it.nid = 4242;
    // Box and item both lie 0.5 away on opposite sides, so distance cannot decide which one the
    // prompt names.
    it.x = P().x - 0.5;
    it.z = P().z;
    ground.items.push_back(it);
    // Set by hand because no frame runs here to find the nearest item.
    ground.near_item = 4242;
    update_prompt();
    EXPECT_EQ(hud.prompt, "[E]  Deine Seelenkiste bergen");
    death_boxes.list.clear();
    engine::destroy(box_e);
    update_prompt();
    EXPECT_NE(hud.prompt.find("aufheben"), std::string::npos) << hud.prompt;
}
