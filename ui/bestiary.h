#pragma once
// The bestiary: a book of the creature kinds, each page unlocked once the kind was met in any
// run on this machine, with the creature's model turning beside the text.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/scene.h"

namespace mv {

inline const char* const BEAST_FILE = ".morvath_bestiary.json";
extern const std::vector<std::string> BEAST_ORDER;

struct BeastInfo {
    std::string vorkommen;
    std::string tactics;
};
// The entry of a key; a key without one shows "?" and no tactics. Where the levels' pools bring the
// creature, its "Vorkommen" names the biomes they bring it to.
BeastInfo beast_info(const std::string& key);

struct Bestiary {
    std::set<std::string> seen_monsters;
    bool open = false;
    int idx = 0;
    engine::Entity stage, model, cam;
    // The shown model's reach from its turning axis and its height range, which the camera frames.
    float reach = 0.0f, low = 0.0f, high = 0.0f;
    std::vector<engine::Entity> hidden;  // switched off while the book shows
    engine::RenderState saved_render;    // cameras, fog and background from before
    engine::Ui root;
    std::vector<engine::Ui> widgets;     // what the last page drew
    void (*on_close)() = nullptr;        // where closing leads: the title
};
extern Bestiary bestiary;

// Records a kind as met and rewrites the file; the training dummy and known kinds change nothing.
void mark_seen(const std::string& key);
// Adds the file's kinds to the set. Only text entries count; a missing or broken file, or one
// holding anything but a list, leaves the set as it is.
void load_seen(const std::string& path = BEAST_FILE);
bool save_seen(const std::string& path = BEAST_FILE);

void show_bestiary();
void bestiary_render();
void bestiary_nav(int d);
void close_bestiary();
// Every frame in the menu state: the model turns; the gamepad browses and closes.
void update_bestiary(double dt, bool pad_connected = false, const std::set<int>& pad_pressed = {});

// The camera for a model of that reach and height range, turning at the origin, so that it
// stands whole in the room right of the text panel whatever the window's shape: its position
// and the point it looks at.
struct StageView {
    glm::vec3 eye, target;
};
StageView frame_stage(float reach, float low, float high, float aspect, float fov);
// The room the model gets, in overlay coordinates (x0, y0, x1, y1).
glm::vec4 stage_room(float aspect);

std::string _wrap(std::string_view txt, size_t n);
// "LP 18   Schaden 4   Tempo 3.6"
std::string beast_values_line(int hp, int dmg, double spd);

}  // namespace mv
