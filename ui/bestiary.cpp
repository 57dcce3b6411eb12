#include "ui/bestiary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "assets/creature_models.h"
#include "assets/sounds.h"
#include "base/files.h"
#include "base/json_text.h"
#include "core/biomes.h"
#include "core/color.h"
#include "core/level.h"
#include "core/game.h"
#include "core/player.h"
#include "creatures/catalogue.h"
#include "dungeon/population.h"
#include "ui/hud.h"
#include "ui/panel.h"
#include "ui/pause_menu.h"

namespace mv {

using namespace engine;

Bestiary bestiary;

const std::vector<std::string> BEAST_ORDER = {
    "ratte",  "fledermaus", "spinne", "schleim", "skelett",       "goblin",      "ghul",             "imp",   "schamane",
    "troll",  "daemon",     "mimik",  "steinwaechter", "seuchenhexe", "flammenberserker", "boss", "jaeger",
};

namespace {

const std::map<std::string, BeastInfo> BEAST_INFO = {
    {"ratte", {"Minen", "Schwach, aber im Rudel aus L\u00f6chern. Flieht in Panik, wenn Artgenossen sterben."}},
    {"fledermaus",
     {"\u00dcberall",
      "H\u00e4ngt kopf\u00fcber an der Decke, st\u00fcrzt sich im Zickzack herab. Schwer zu treffen \u2014 warte, bis sie tief ist."}},
    {"spinne", {"Minen/S\u00fcmpfe", "Ihr Biss VERGIFTET. Halte einen Manatrank oder Gegengift bereit."}},
    {"schleim", {"S\u00fcmpfe", "Teilt sich beim Tod in Mini-Schleime. Nutze Fl\u00e4chenschaden oder Feuer."}},
    {"skelett", {"ab Minen", "STUR \u2014 weicht nie aus, marschiert stur heran. Blocken lohnt sich."}},
    {"goblin", {"ab Minen", "Feige: verwundet und allein h\u00e4lt er Abstand. Treib ihn in die Enge."}},
    {"ghul", {"ab S\u00fcmpfen", "Z\u00e4h und stur, ger\u00e4t unter 40 % LP in WUT (schneller, h\u00e4rter)."}},
    {"imp",
     {"ab S\u00fcmpfen", "Feuer-Fernk\u00e4mpfer. Seine B\u00e4lle z\u00fcnden dich an \u2014 geh in Deckung oder schlie\u00df auf."}},
    {"schamane",
     {"ab S\u00fcmpfen", "Heilt und bufft seine Verb\u00fcndeten. T\u00d6TE IHN ZUERST, sonst h\u00e4lt die Horde ewig."}},
    {"troll", {"ab S\u00fcmpfen", "Regeneriert sich \u2014 au\u00dfer er brennt oder ist vergiftet. Halt den Druck hoch."}},
    {"daemon", {"Tiefe/H\u00f6lle", "Schnell und t\u00f6dlich, WUT bei wenig LP. Blocken und Konter, kein wildes Tauschen."}},
    {"mimik", {"\u00fcberall", "Getarnt als Truhe. \u00d6ffne fremde Truhen vorsichtig \u2014 manche haben Z\u00e4hne."}},
    {"steinwaechter",
     {"Schrein-Pr\u00fcfung",
      "CHAMPION. K\u00fcndigt \u201eSTAMPF!\" an \u2192 SPRINGE \u00fcber die Schockwelle. Immun gegen R\u00fccksto\u00df."}},
    {"seuchenhexe",
     {"Schrein-Pr\u00fcfung", "CHAMPION. Wirft Giftpf\u00fctzen und blinkt bei N\u00e4he weg. Fernkampf oder schnell nachsetzen."}},
    {"flammenberserker",
     {"Schrein-Pr\u00fcfung", "CHAMPION. Sprint-Ansturm mit Feuerspur, WUT unter 50 %. Weiche dem Ansturm seitlich aus."}},
    {"boss", {"Ebene 10", "VARDEK MORTIS. Beschw\u00f6rt Skelette und schleudert Schattenblitze. Das Ende der Gruft."}},
    {"jaeger",
     {"J\u00e4ger-Ebenen",
      "DER WENDIGO. Jagt, frisst Leichen, \u00fcberf\u00e4llt aus dem R\u00fccken. Sieh ihn an \u2014 dann flieht er. Meist."}},
};

int total() { return static_cast<int>(BEAST_ORDER.size()); }

// Where the levels put a creature that their pools (or rat holes) bring, named as the levels'
// titles name their biomes: runs of neighbouring biomes read "A bis C", all of them "\u00dcberall".
// Empty for a creature no pool brings; its entry says where it is met.
std::string pool_occurrence(const std::string& key) {
    std::vector<size_t> found;  // biome indices, in depth order
    for (int d = 1; d <= MAX_DEPTH; ++d) {
        const std::vector<std::string>& pool = biome_monsters(d);
        const bool here = std::find(pool.begin(), pool.end(), key) != pool.end() || (key == "ratte" && d <= RATHOLE_MAX_DEPTH);
        if (!here) continue;
        const size_t b = static_cast<size_t>(&biome_for(d) - BIOMES.data());
        if (found.empty() || found.back() != b) found.push_back(b);
    }
    if (found.size() == BIOMES.size()) return "\u00dcberall";
    std::string out;
    for (size_t i = 0; i < found.size();) {
        size_t j = i;
        while (j + 1 < found.size() && found[j + 1] == found[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += BIOMES[found[i]].name;
        if (j == i + 1) out += ", " + BIOMES[found[j]].name;
        if (j > i + 1) out += " bis " + BIOMES[found[j]].name;
        i = j + 1;
    }
    return out;
}

// Letters, not bytes: the texts are German.
size_t utf8_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

BeastInfo beast_info(const std::string& key) {
    auto it = BEAST_INFO.find(key);
    BeastInfo info = it != BEAST_INFO.end() ? it->second : BeastInfo{"?", ""};
    if (std::string where = pool_occurrence(key); !where.empty()) info.vorkommen = where;
    return info;
}

bool save_seen(const std::string& path) {
    Json list = Json::array();
    for (const std::string& k : bestiary.seen_monsters) list.push_back(k);  // a std::set is sorted
    return write_file_atomic(path, json_text(list));
}

void mark_seen(const std::string& key) {
    if (key == "dummy" || bestiary.seen_monsters.count(key)) return;
    bestiary.seen_monsters.insert(key);
    save_seen();  // an unwritable folder still lets the set grow for this session
}

void load_seen(const std::string& path) {
    auto text = read_file(path);
    if (!text) return;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_array()) return;
    for (const Json& v : *parsed)
        if (v.is_string()) bestiary.seen_monsters.insert(v.get<std::string>());
}

std::string _wrap(std::string_view txt, size_t n) {
    std::vector<std::string> lines;
    std::string cur;
    size_t i = 0;
    while (i < txt.size()) {
        while (i < txt.size() && txt[i] == ' ') ++i;
        size_t j = i;
        while (j < txt.size() && txt[j] != ' ') ++j;
        if (j == i) break;
        std::string word(txt.substr(i, j - i));
        i = j;
        if (cur.empty()) {
            cur = word;
        } else if (utf8_length(cur) + utf8_length(word) + 1 > n) {
            lines.push_back(cur);
            cur = word;
        } else {
            cur += " " + word;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
    return out;
}

std::string beast_values_line(int hp, int dmg, double spd) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "LP %d   Schaden %d   Tempo %.1f", hp, dmg, spd);
    return buf;
}

namespace {

Ui add_text(const std::string& s, glm::vec2 pos, float scale, const std::string& hex, glm::vec2 origin = {0.0f, 0.0f}) {
    Ui t = panel_text(bestiary.root, s, pos, scale, hex);
    ui_set_origin(t, origin);
    bestiary.widgets.push_back(t);
    return t;
}

Ui add_button(const std::string& label, float x, float w, const std::string& col, std::function<void()> fn) {
    Ui b = ui_create(UiKind::button, bestiary.root);
    ui_set_pos(b, {x, -0.44f});
    ui_set_size(b, {w, 0.075f});
    ui_set_color(b, C(col));
    ui_set_highlight(b, C("#3a2c14"));
    ui_set_text(b, label);
    ui_set_text_color(b, C("#ffd23a"));
    ui_set_text_scale(b, 0.95f);
    ui_on_click(b, std::move(fn));
    bestiary.widgets.push_back(b);
    return b;
}

void drop_stage() {
    if (alive(bestiary.stage)) destroy(bestiary.stage);
    bestiary.stage = bestiary.model = Entity{};
}

void show_hidden() {
    for (Entity e : bestiary.hidden)
        if (alive(e)) set_enabled(e, true);
    bestiary.hidden.clear();
}

// Everything in the scene is switched off and remembered while the book shows, so closing it
// puts the view back exactly as it was.
void hide_scene() {
    for (Entity e : children(scene_root()))
        if (e != bestiary.cam && enabled(e)) {
            set_enabled(e, false);
            bestiary.hidden.push_back(e);
        }
}

void place_stage_camera() {
    const StageView v = frame_stage(bestiary.reach, bestiary.low, bestiary.high, camera_aspect(0), render.cams[0].fov);
    set_pos(bestiary.cam, v.eye);
    look_at(bestiary.cam, v.target);
}

// The model stands alone on a stage at the origin.
void build_stage(const MonDef& d) {
    bestiary.stage = create();
    MonsterModel m = build_monster_model(d.key, d.h, bestiary.stage);
    bestiary.model = m.root;
    for (const MPart& p : m.parts) {
        set_unlit(p.e, true);
        glm::vec4 c = color(p.e);
        for (int i = 0; i < 3; ++i) c[i] = std::min(1.0f, c[i] * 1.35f + 0.12f);
        set_color(p.e, c);
    }
    set_rot(bestiary.stage, {0.0f, 210.0f, 0.0f});
    // The model's boxes as built: how far they reach from the axis it turns about, and how low
    // and high they go. A long rat or a slime's spread takes more room than its height says.
    bestiary.reach = 0.0f;
    bestiary.low = 1e9f;
    bestiary.high = -1e9f;
    for (const MPart& p : m.parts) {
        const glm::mat4 w = world_matrix(p.e);
        for (int c = 0; c < 8; ++c) {
            const glm::vec3 corner{c & 1 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 4 ? 0.5f : -0.5f};
            const glm::vec3 at = glm::vec3(w * glm::vec4(corner, 1.0f));
            bestiary.reach = std::max(bestiary.reach, std::sqrt(at.x * at.x + at.z * at.z));
            bestiary.low = std::min(bestiary.low, at.y);
            bestiary.high = std::max(bestiary.high, at.y);
        }
    }
    if (bestiary.low > bestiary.high) {
        const float h = static_cast<float>(d.h);
        bestiary.reach = 0.5f * h;
        bestiary.low = 0.0f;
        bestiary.high = h;
    }
    place_stage_camera();
}

}  // namespace

void show_bestiary() {
    game.state = State::menu;
    if (menu_hooks.clear_title) menu_hooks.clear_title();
    set_mouse_locked(false);
    bestiary.idx = 0;
    if (!bestiary.open) {
        bestiary.open = true;
        bestiary.saved_render = render;
        bestiary.cam = create();
    }
    bestiary_render();
}

void bestiary_render() {
    for (Ui u : bestiary.widgets) ui_destroy(u);
    bestiary.widgets.clear();
    drop_stage();
    show_hidden();
    hide_scene();
    set_hud_visible(false);
    if (!ui_alive(bestiary.root)) {
        bestiary.root = ui_create(UiKind::node);
        ui_set_depth(bestiary.root, -0.1f);
    }
    ui_set_enabled(bestiary.root, true);
    // One camera over the whole window: in co-op the second player's half goes for the time.
    render.cams[0] = Camera{bestiary.cam, true, 30.0f, 0.05f, 400.0f, {0.0f, 0.0f, 1.0f, 1.0f}};
    render.cams[1].active = false;
    render.fog_on = false;
    render.clear_color = glm::vec3(C("#0a0806"));

    Ui panel = ui_create(UiKind::quad, bestiary.root);
    ui_set_pos(panel, {-0.42f, 0.0f});
    ui_set_size(panel, {0.62f, 1.15f});
    ui_set_color(panel, C("#0a0806", 0.9f));
    ui_set_depth(panel, 0.4f);
    bestiary.widgets.push_back(panel);
    const glm::vec2 left{-0.5f, 0.0f}, top_left{-0.5f, 0.5f};
    add_text("BESTIARIUM", {-0.7f, 0.42f}, 1.1f, "#ffd23a", left);
    add_text(std::to_string(bestiary.idx + 1) + " / " + std::to_string(total()), {-0.7f, 0.36f}, 0.6f, "#7a6f55", left);

    const std::string& key = BEAST_ORDER[static_cast<size_t>(bestiary.idx)];
    const MonDef* d = mon_def(key);
    if (bestiary.seen_monsters.count(key) && d) {
        BeastInfo info = beast_info(key);
        add_text(d->name, {-0.7f, 0.24f}, 1.3f, "#ffd23a", left);
        add_text("Vorkommen: " + info.vorkommen, {-0.7f, 0.14f}, 0.7f, "#8ade8a", left);
        add_text(beast_values_line(d->hp, d->dmg, d->spd), {-0.7f, 0.05f}, 0.72f, "#cfc09a", left);
        add_text(_wrap(info.tactics, 34), {-0.7f, -0.05f}, 0.72f, "#bfae82", top_left);
        build_stage(*d);
    } else {
        add_text("???", {-0.7f, 0.22f}, 2.0f, "#5a5140", left);
        add_text(_wrap("Noch nicht begegnet. Triff diese Kreatur im Spiel, um ihren Eintrag freizuschalten.", 34),
                 {-0.7f, 0.05f}, 0.75f, "#7a6f55", top_left);
    }

    // The back button takes the middle; the browse buttons stand clear of it on either side.
    add_button("\u2039", -0.22f, 0.08f, "#241c10", [] { bestiary_nav(-1); });
    add_button("\u203a", 0.22f, 0.08f, "#241c10", [] { bestiary_nav(1); });
    add_button("Zur\u00fcck zum Men\u00fc", 0.0f, 0.28f, "#2a2010", [] { close_bestiary(); });

    int n = 0;
    for (const std::string& k : BEAST_ORDER) n += bestiary.seen_monsters.count(k) ? 1 : 0;
    add_text("Entdeckt: " + std::to_string(n) + " / " + std::to_string(total()) + "   (\u2039 \u203a bl\u00e4ttern)", {0.0f, 0.46f},
             0.6f, "#7a6f55");
}

void bestiary_nav(int d) {
    bestiary.idx = ((bestiary.idx + d) % total() + total()) % total();
    sfx("step", 0.3);
    bestiary_render();
}

void close_bestiary() {
    if (!bestiary.open) return;
    bestiary.open = false;
    drop_stage();
    show_hidden();
    if (alive(bestiary.cam)) destroy(bestiary.cam);
    bestiary.cam = Entity{};
    render = bestiary.saved_render;
    for (Ui u : bestiary.widgets) ui_destroy(u);
    bestiary.widgets.clear();
    if (ui_alive(bestiary.root)) ui_set_enabled(bestiary.root, false);
    if (bestiary.on_close) bestiary.on_close();
}

glm::vec4 stage_room(float aspect) {
    // Right of the text panel (which ends at -0.11), under the top line, over the buttons.
    return {-0.07f, -0.37f, aspect / 2.0f - 0.05f, 0.41f};
}

StageView frame_stage(float reach, float low, float high, float aspect, float fov) {
    const glm::vec4 room = stage_room(aspect);
    // The tangent of half the vertical angle: the field of view runs along the longer side.
    float t = std::tan(glm::radians(fov) / 2.0f);
    if (aspect > 1.0f) t /= aspect;
    const float room_w = std::max(0.05f, room.z - room.x), room_h = std::max(0.05f, room.w - room.y);
    // A slight look down, as from a reader's eye over the page.
    const float pitch = std::atan2(0.43f, 4.9f);
    const float r = std::max(reach, 0.01f);
    // Seen from a little above, the turning circle adds its depth to the height it takes.
    const float tall = std::max(high - low, 0.01f) * std::cos(pitch) + 2.0f * r * std::sin(pitch);
    // Overlay units per world unit shrink with depth; the near side of the turning model is the
    // largest, so the depth is counted from there.
    const float d = r + std::max(2.0f * r / room_w, tall / room_h) / (2.0f * t);
    const glm::vec3 fwd{0.0f, -std::sin(pitch), std::cos(pitch)}, up{0.0f, std::cos(pitch), std::sin(pitch)};
    const glm::vec3 right{1.0f, 0.0f, 0.0f};
    // The model's middle lies on the ray through the room's middle, d ahead.
    const float cx = (room.x + room.z) / 2.0f, cy = (room.y + room.w) / 2.0f;
    const glm::vec3 mid{0.0f, (low + high) / 2.0f, 0.0f};
    const glm::vec3 eye = mid - (right * (cx * 2.0f * t * d) + up * (cy * 2.0f * t * d) + fwd * d);
    return {eye, eye + fwd};
}

void update_bestiary(double dt, bool pad_connected, const std::set<int>& pad_pressed) {
    if (!bestiary.open) return;
    if (alive(bestiary.model)) {
        glm::vec3 r = rot(bestiary.model);
        set_rot(bestiary.model, {r.x, r.y + static_cast<float>(42.0 * dt), r.z});
        place_stage_camera();  // the window may have changed its shape
    }
    if (!pad_connected) return;
    if (pad_pressed.count(14) || pad_pressed.count(10)) bestiary_nav(1);
    else if (pad_pressed.count(13) || pad_pressed.count(9)) bestiary_nav(-1);
    else if (pad_pressed.count(1)) close_bestiary();
}

}  // namespace mv
