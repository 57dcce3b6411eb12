/*
 * Builds the tutorial level from a text map and leads the player through a list of instructions.
 * start_tutorial replaces the global level, places torches, dummy and potion, and records the
 * starting values in tut_data. update_tutorial then compares the player and the dummy with those
 * values and moves on one step at a time, while finish_tutorial writes the flag and hands over to
 * the real first level. The last instruction has no condition, so it stays until the tutorial is
 * finished or reset from outside.
 */
#include "ui/tutorial.h"

#include <algorithm>

#include "assets/sounds.h"
#include "base/files.h"
#include "base/random.h"
#include "base/util.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/geometry.h"
#include "items/ground.h"
#include "ui/hud.h"
#include "ui/pause_menu.h"

namespace mv {

using namespace engine;

Tutorial tutorial;

// Rows must be equally long, as start_tutorial takes the width from the first.
// place_tutorial_torches has the inner area of this 25 by 7 map written into its loops, so another
// size needs a change there too.
const std::vector<std::string> TUT_MAP = {
    "#########################",
    "#.....#.....#.....#.....#",
    "#.....#.....#.....#.....#",
    "#..S........D....B....L.#",
    "#.....#.....#.....#.....#",
    "#.....#.....#.....#.....#",
    "#########################",
};

// The order is tied to the cases of tutorial_step_done; inserting a step means renumbering them.
const std::vector<std::string> TUT_STEPS = {
    "Bewege dich mit  W A S D",
    "Gut! Geh zur \u00dcbungspuppe und schlage sie (Linksklick).\n<light_gray>Halte die Maus auf sie gerichtet",
    "Treffer! Weiter rechts liegt ein Heiltrank \u2014 heb ihn mit [E] auf",
    "\u00d6ffne mit [TAB] das Inventar und klicke den Heiltrank,\num ihn in die Hotbar zu legen",
    "Benutze ihn jetzt mit seiner Hotbar-Taste (1-5)",
    "Springe mit [LEERTASTE]",
    "Perfekt! Steig ganz rechts die Leiter hinab \u2014\ndort beginnt dein echtes Abenteuer. Viel Gl\u00fcck!",
};

namespace {

// The text is stored even while the HUD element doesn't exist, so it can still be read through
// tutorial_text.
void show_text(const std::string& s) {
    tutorial.text = s;
    if (ui_alive(hud.tut_e)) ui_set_text(hud.tut_e, s);
}

void show_step() {
    show_text(TUT_STEPS[static_cast<size_t>(tutorial.tut_step)] + TUT_HINT);
}

Pos tile_centre(int i, int j) { return {(i + 0.5) * TILE, (j + 0.5) * TILE}; }

// Up to ten torches on the walls, on every third floor tile, each on its tile's first wall side.
void place_tutorial_torches() {
    const Dir sides[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    // From the tile's centre toward its edge, stopping 0.35 short of the wall.
    const double inset = TILE / 2.0 - 0.35;
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 23; ++i) {
            if (level.torches.size() >= 10) return;
            if (grid_code(i, j) != 1 || (i + j) % 3 != 0) continue;
            for (Dir d : sides) {
                // A floor neighbour offers no wall to hang on. The first side that isn't floor
                // takes the torch, and the break limits each tile to one.
                if (grid_code(i + d.dx, j + d.dz) == 1) continue;
                Pos mid = tile_centre(i, j);
                Torch t;
                t.x = mid.x + d.dx * inset;
                t.z = mid.z + d.dz * inset;
                t.d = d;
                t.phase = rr(0, 6);
                level.torches.push_back(t);
                break;
            }
        }
}

}  // namespace

bool tutorial_active() { return tutorial.tut_active; }

bool tutorial_done_before(const std::string& flag) { return file_exists(flag); }

std::string tutorial_text() { return tutorial.text; }

void start_tutorial() {
    reset_tutorial();
    tutorial.tut_active = true;
    Level lv;
    lv.GH = static_cast<int>(TUT_MAP.size());
    lv.GW = static_cast<int>(TUT_MAP[0].size());
    // Starts out as solid wall (0); the loop opens a floor (1) for each character other than '#'.
    lv.grid.assign(static_cast<size_t>(lv.GW * lv.GH), 0);
    Pos dummy_at, potion_at;
    for (int j = 0; j < lv.GH; ++j)
        for (int i = 0; i < lv.GW; ++i) {
            char c = TUT_MAP[static_cast<size_t>(j)][static_cast<size_t>(i)];
            if (c == '#') continue;
            lv.grid[static_cast<size_t>(j * lv.GW + i)] = 1;
            if (c == 'S') lv.entrance = tile_centre(i, j);
            if (c == 'L') lv.exit_pos = tile_centre(i, j);
            if (c == 'D') dummy_at = tile_centre(i, j);
            if (c == 'B') potion_at = tile_centre(i, j);
        }
    // The global level has to be in place first: the torches are tested against its grid and added
    // to its list.
    level = std::move(lv);
    place_tutorial_torches();
    build_level();
    clear_screen_fx();
    begin_level_creatures(level_root());
    // Emptied before the potion is dropped, which would otherwise vanish with the old items.
    ground = Ground{};

    Monster* dummy = spawn_monster("dummy", dummy_at.x, dummy_at.z);
    drop_item("htrank", potion_at.x, potion_at.z, false);
    Player& p = P();
    p.x = level.entrance.x;
    p.z = level.entrance.z;
    p1.yaw = 90.0;  // down the row of rooms, toward the dummy, not at the wall beside the start
    run.level_time = 0;
    show_boss_bar(false);

    tutorial.tut_data.start = level.entrance;
    // Without a dummy the id stays -1 and the hit points 0.
    if (dummy) {
        tutorial.tut_data.dummy = dummy->net_id;
        tutorial.tut_data.hp0 = dummy->hp;
    }
    show_step();
    msg("\u2014 TUTORIAL \u2014 (ESC \u00fcberspringt)", "orange");
}

bool tutorial_step_done(int i) {
    if (!run_exists()) return false;
    const Player& p = P();
    switch (i) {
        case 0: return dist2(p.x, p.z, tutorial.tut_data.start.x, tutorial.tut_data.start.z) > 9.0;
        case 1: {
            // Looked up by id on each check instead of keeping a pointer; if the dummy is gone the
            // step counts as not done.
            const Monster* d = find_monster(tutorial.tut_data.dummy);
            return d && d->hp < tutorial.tut_data.hp0;
        }
        case 2: return inv_count(p, "htrank") >= 1;
        // Read from the record, whichever way the potion got into the hotbar.
        case 3: return std::find(p.hotbar.begin(), p.hotbar.end(), "htrank") != p.hotbar.end();
        // Met as soon as no potion is left, however it was used up.
        case 4: return inv_count(p, "htrank") == 0;
        case 5: return p1.p_y > 0.3;
        default: return false;  // the last one ends at the ladder
    }
}

void update_tutorial() {
    if (!tutorial.tut_active || tutorial.tut_step >= static_cast<int>(TUT_STEPS.size())) return;
    // One step per call at most: a later step whose condition already holds passes on the next
    // call.
    if (!tutorial_step_done(tutorial.tut_step)) return;
    tutorial.tut_step += 1;
    sfx("pickup");
    if (tutorial.tut_step < static_cast<int>(TUT_STEPS.size())) show_step();
}

void reset_tutorial() {
    tutorial = Tutorial{};
    show_text("");
}

void finish_tutorial(const std::string& text) {
    // Clears the active flag first, so start_level no longer finds a tutorial running.
    reset_tutorial();
    // An unwritable folder only means the tutorial comes again next time.
    write_file_atomic(TUT_FLAG, "ok");
    msg(text, "yellow");
    if (menu_hooks.start_level) menu_hooks.start_level();
    rebuild_hotbar();
}

}  // namespace mv
