/*
 * Builds items and equipment out of coloured boxes placed under a root entity. Every box goes
 * through part(), which combines a hex colour with a Look for texture and lighting. A ground model
 * gets a new root under the level, while the first-person weapon and shield reuse a root from the
 * seat's rig, so the old children are destroyed before new parts are added. For weapons,
 * build_weapon_vm picks the wielded entry, build_weapon_model builds it, and the bow handles it
 * returns are stored on the seat. Tiers are clamped to 0..4 before they index a colour table.
 */
#include "items/models.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "assets/textures.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/potions.h"
#include "items/weapons.h"

namespace mv {

// A const array at namespace scope is normally local to its source file; the extern declaration in
// the header is what lets other files link to this one.
const char* const TIER_COL[5] = {"#5a5048", "#8a7a6a", "#c8ccd8", "#e2e8f4", "#9ad4e8"};

namespace {

constexpr const char* GOLD = "#ffd23a";
constexpr const char* WOOD = "#6b4a2f";

enum class Skin { plain, metal, coarse, wood };

struct Look {
    bool unlit = false;
    Skin skin = Skin::plain;
};
constexpr Look UNLIT{true, Skin::plain};
constexpr Look METAL{false, Skin::metal};
constexpr Look COARSE{false, Skin::coarse};
constexpr Look WOODEN{false, Skin::wood};

// Plain has no texture of its own and ends in the default Texture below. There is no default
// label, so a compiler can warn when a new Skin is added without a case.
engine::Texture skin_texture(Skin s) {
    switch (s) {
        case Skin::metal: return gray_tex(false);
        case Skin::coarse: return gray_tex(true);
        case Skin::wood: return wood_texture();
        case Skin::plain: break;
    }
    return {};
}

// Takes size before position, while add_box takes position before size. Both are vec3, so a
// swapped pair compiles silently and only shows up as a misshapen model.
engine::Entity part(engine::Entity parent, glm::vec3 size, glm::vec3 pos, std::string_view hex, Look look = {}) {
    engine::Entity e = add_box(parent, pos, size, C(hex), skin_texture(look.skin));
    if (look.unlit) engine::set_unlit(e, true);
    return e;
}

// Out-of-range tiers take the nearest end of the table: -1 gives the colour of tier 0, and 7 that
// of tier 4.
const char* tier_colour(int tier) { return TIER_COL[std::clamp(tier, 0, 4)]; }

// Ground weapons lie flat along x: grip and guard, then a head by type.
void ground_weapon(engine::Entity r, const WeaponInst& w) {
    // Grip and guard are shared by all types. The grip spans x -0.4 to -0.2 and the guard -0.205
    // to -0.155, so whatever follows has to start near -0.17 to join on without a gap.
    part(r, {0.2f, 0.06f, 0.07f}, {-0.3f, 0.06f, 0.0f}, WOOD);
    part(r, {0.05f, 0.16f, 0.13f}, {-0.18f, 0.08f, 0.0f}, GOLD);
    const WeaponDef* d = weapon_def(w.type);
    const char* steel = tier_colour(w.tier);
    // The catalogue decides what counts as a staff: a bolt or a magic value is enough, so "stab"
    // with magic 8 lands here and takes the last orb colour. A type without a catalogue entry
    // skips this branch and is matched by name below.
    if (d && (d->bolt || d->magic)) {
        part(r, {0.4f, 0.05f, 0.05f}, {0.05f, 0.06f, 0.0f}, WOOD);
        const char* orb = w.type == "zauberstab" ? "#4a7de8" : w.type == "feuerstab" ? "#ff5a1a" : "#aa55ff";
        part(r, {0.12f, 0.12f, 0.12f}, {0.3f, 0.1f, 0.0f}, orb, UNLIT);
    } else if (w.type == "axt") {
        part(r, {0.45f, 0.05f, 0.06f}, {0.05f, 0.06f, 0.0f}, WOOD);
        part(r, {0.16f, 0.2f, 0.05f}, {0.22f, 0.1f, 0.0f}, steel);
    } else if (w.type == "hammer") {
        part(r, {0.45f, 0.05f, 0.06f}, {0.05f, 0.06f, 0.0f}, WOOD);
        part(r, {0.16f, 0.14f, 0.14f}, {0.25f, 0.1f, 0.0f}, steel);
    } else {
        // The blade runs from x -0.175 to 0.375 and the narrower tip from 0.37 to 0.45; the small
        // overlap hides the seam.
        part(r, {0.55f, 0.05f, 0.09f}, {0.1f, 0.06f, 0.0f}, steel);
        part(r, {0.08f, 0.05f, 0.05f}, {0.41f, 0.06f, 0.0f}, steel);
    }
}

void potion(engine::Entity r, const std::string& liquid) {
    // The unlit liquid keeps its full colour in dark places. It ends at y 0.23 and the neck spans
    // 0.24 to 0.36, which is where the stopper of "utrank" is set.
    part(r, {0.2f, 0.22f, 0.2f}, {0.0f, 0.12f, 0.0f}, liquid, UNLIT);
    part(r, {0.09f, 0.12f, 0.09f}, {0.0f, 0.3f, 0.0f}, "#cfd8e8");
}

void arrows(engine::Entity r, const char* tip, bool unlit_tip) {
    // Each offset moves an arrow along x and half as far along z, so the three do not stand in one
    // straight row: -0.07 gives z -0.035. Shafts start at y 0.03, inside the holder that reaches
    // up to 0.12.
    for (float o : {-0.07f, 0.02f, 0.1f}) {
        part(r, {0.035f, 0.5f, 0.035f}, {o, 0.28f, 0.5f * o}, "#8a6a3a");
        part(r, {0.05f, 0.06f, 0.05f}, {o, 0.55f, 0.5f * o}, tip, unlit_tip ? UNLIT : Look{});
    }
    part(r, {0.18f, 0.12f, 0.18f}, {0.0f, 0.06f, 0.0f}, "#5c4626", COARSE);
}

// The parts of a ground item; false when the key is unknown or lacks the value it needs.
bool ground_parts(engine::Entity r, const std::string& key, const ItemValue& w) {
    // Null when the value is of another kind. The armour and shield branches test it together with
    // the key, so a "helm" without a tier falls through to the final false.
    const TierInst* tier = std::get_if<TierInst>(&w);
    if (key == "brot") {
        part(r, {0.42f, 0.2f, 0.26f}, {0.0f, 0.1f, 0.0f}, "#b8863e", COARSE);
        part(r, {0.34f, 0.07f, 0.2f}, {0.0f, 0.22f, 0.0f}, "#e8d8b0");
    } else if (key == "kaese") {
        part(r, {0.38f, 0.2f, 0.3f}, {0.0f, 0.1f, 0.0f}, "#f0c030", METAL);
        part(r, {0.08f, 0.08f, 0.08f}, {0.1f, 0.2f, 0.08f}, "#a87818");
        part(r, {0.06f, 0.06f, 0.06f}, {-0.1f, 0.16f, -0.06f}, "#a87818");
    } else if (key == "apfel") {
        part(r, {0.26f, 0.24f, 0.26f}, {0.0f, 0.13f, 0.0f}, "#c8202a");
        part(r, {0.04f, 0.12f, 0.04f}, {0.0f, 0.3f, 0.0f}, "#4e8f3a");
    } else if (key == "htrank" || key == "mtrank") {
        potion(r, key == "htrank" ? "#c8202a" : "#2a55c8");
    } else if (key == "utrank") {
        const std::string* colour = std::get_if<std::string>(&w);
        // Checked before any part is added, so a false result leaves the root empty for the
        // caller's substitute box. The count also matters because at() throws for a missing
        // colour.
        if (!colour || !POTION_HEX.count(*colour)) return false;
        potion(r, POTION_HEX.at(*colour));
        part(r, {0.07f, 0.05f, 0.07f}, {0.0f, 0.38f, 0.0f}, "#8a6a3a");
    } else if (key == "nova") {
        part(r, {0.34f, 0.12f, 0.12f}, {0.0f, 0.08f, 0.0f}, "#d8c8a0");
        for (float x : {0.17f, -0.17f}) part(r, {0.06f, 0.15f, 0.15f}, {x, 0.08f, 0.0f}, "#a8946a");
        part(r, {0.08f, 0.06f, 0.02f}, {0.0f, 0.09f, 0.07f}, "#e04010", UNLIT);
    } else if (key == "gold") {
        const float NUGGETS[4][3] = {{-0.08f, 0.04f, 0.14f}, {0.1f, -0.06f, 0.11f}, {0.02f, 0.1f, 0.09f}, {0.0f, -0.02f, 0.16f}};
        // Rows hold x, z and edge length. Height is 0.7 of the edge and the centre sits at half of
        // that, so a nugget of any size rests on y 0: edge 0.14 is 0.098 high, centred at 0.049.
        for (const auto& [gx, gz, gs] : NUGGETS) part(r, {gs, 0.7f * gs, gs}, {gx, 0.35f * gs, gz}, GOLD, UNLIT);
    } else if (key == "fleisch") {
        part(r, {0.34f, 0.24f, 0.24f}, {0.0f, 0.15f, 0.0f}, "#a8502a", COARSE);
        part(r, {0.12f, 0.07f, 0.07f}, {0.25f, 0.12f, 0.0f}, "#e8e0d0");
    } else if (key == "pfeil") {
        arrows(r, "#c8ccd8", false);
    } else if (key == "feuerpfeil") {
        arrows(r, "#ff8820", true);
    } else if (key == "giftpfeil") {
        arrows(r, "#4ac83a", true);
    } else if (key == "schild" && tier) {
        part(r, {0.52f, 0.62f, 0.09f}, {0.0f, 0.32f, 0.0f}, tier_colour(tier->tier), COARSE);
        part(r, {0.18f, 0.18f, 0.11f}, {0.0f, 0.34f, 0.0f}, GOLD);
    } else if (key == "helm" && tier) {
        part(r, {0.34f, 0.26f, 0.34f}, {0.0f, 0.2f, 0.0f}, tier_colour(tier->tier), COARSE);
        part(r, {0.34f, 0.09f, 0.34f}, {0.0f, 0.06f, 0.0f}, WOOD);
    } else if (key == "brust" && tier) {
        part(r, {0.44f, 0.4f, 0.26f}, {0.0f, 0.28f, 0.0f}, tier_colour(tier->tier), COARSE);
        part(r, {0.16f, 0.16f, 0.06f}, {0.0f, 0.32f, 0.14f}, GOLD);
    } else if (key == "waffe" && std::holds_alternative<WeaponInst>(w)) {
        ground_weapon(r, std::get<WeaponInst>(w));
    } else {
        return false;
    }
    return true;
}

// The guard stays at y 0.1 and the grip hangs down from it by l, with the pommel at its lower end.
// For l = 0.08 the grip spans 0.02 to 0.1 and the pommel is centred at 0.01.
void hilt(engine::Entity r, float l) {
    part(r, {0.12f, 0.025f, 0.05f}, {0.0f, 0.1f, 0.0f}, GOLD);
    part(r, {0.035f, l, 0.035f}, {0.0f, 0.1f - l / 2.0f, 0.0f}, WOOD, WOODEN);
    part(r, {0.05f, 0.03f, 0.05f}, {0.0f, 0.1f - l - 0.01f, 0.0f}, GOLD);
}

BowParts bow(engine::Entity r, const char* steel) {
    part(r, {0.05f, 0.18f, 0.055f}, {0.0f, 0.2f, 0.0f}, "#4a3620", WOODEN);
    struct Limb {
        glm::vec3 size, pos;
        float pitch;
    };
    // Upper and lower limbs mirror each other around y 0.2, the middle of the grip: 0.37 and 0.03
    // both lie 0.17 away, with opposite pitch. Change them in pairs, and move the tips at 0.62 and
    // -0.22 and the string length along with them.
    const Limb limbs[4] = {{{0.034f, 0.22f, 0.04f}, {0.0f, 0.37f, -0.015f}, 16.0f},
                           {{0.028f, 0.2f, 0.035f}, {0.0f, 0.53f, -0.075f}, 40.0f},
                           {{0.034f, 0.22f, 0.04f}, {0.0f, 0.03f, -0.015f}, -16.0f},
                           {{0.028f, 0.2f, 0.035f}, {0.0f, -0.13f, -0.075f}, -40.0f}};
    for (const Limb& l : limbs) engine::set_rot(part(r, l.size, l.pos, WOOD, WOODEN), {l.pitch, 0.0f, 0.0f});
    part(r, {0.04f, 0.03f, 0.04f}, {0.0f, 0.62f, -0.135f}, steel, METAL);
    part(r, {0.04f, 0.03f, 0.04f}, {0.0f, -0.22f, -0.135f}, steel, METAL);
    BowParts out;
    out.string_e = part(r, {0.011f, 0.82f, 0.011f}, {0.0f, 0.2f, -0.135f}, "#e8e4d8");
    // An entity without a model serves as pivot, so shaft, head and feathers move and switch as
    // one. It sits at the string's z, which makes the arrow's offsets below count from the string;
    // the shaft reaches from -0.13 to 0.37.
    out.arrow_e = engine::create(engine::Model::none, r);
    engine::set_pos(out.arrow_e, {0.0f, 0.2f, -0.135f});
    engine::set_enabled(out.arrow_e, false);
    part(out.arrow_e, {0.014f, 0.014f, 0.5f}, {0.0f, 0.0f, 0.12f}, "#8a6a3a");
    part(out.arrow_e, {0.03f, 0.03f, 0.05f}, {0.0f, 0.0f, 0.39f}, "#c8ccd8");
    part(out.arrow_e, {0.035f, 0.012f, 0.07f}, {0.0f, 0.0f, -0.1f}, "#e8e0d0");
    return out;
}

// The root itself survives, so handles to it stay valid; handles to its former children do not.
void clear_children(engine::Entity root) {
    for (engine::Entity c : engine::children(root)) engine::destroy(c);
}

}  // namespace

engine::Entity build_item_model(const std::string& key, const ItemValue& w) {
    engine::Entity root = engine::create(engine::Model::none, level_root());
    // Failure still yields something visible: a grey box stands in for an unknown key or a missing
    // value.
    if (!ground_parts(root, key, w)) part(root, {0.25f, 0.25f, 0.25f}, {0.0f, 0.13f, 0.0f}, "#aaaaaa");
    engine::set_rot(root, {0.0f, static_cast<float>(rr(0.0, 360.0)), 0.0f});
    return root;
}

BowParts build_weapon_model(engine::Entity root, const WeaponInst* w) {
    clear_children(root);
    // The root is reused and a bow leaves it at 0.6. Resetting it before the empty-hand return
    // keeps the next weapon from inheriting that scale.
    engine::set_scale(root, 1.0f);
    if (!w || w->type == "faust") return {};
    // One clamped tier serves the steel colour, both orb tables and the trim at the end, so none
    // of them can be indexed out of range.
    const int tier = std::clamp(w->tier, 0, 4);
    const char* steel = TIER_COL[tier];
    const std::string& t = w->type;
    BowParts out;
    if (t == "stab") {
        static const char* const ORB[5] = {"#12264a", "#1a3a8a", "#2a55c8", "#4a7de8", "#9ad4ff"};
        part(root, {0.03f, 0.6f, 0.03f}, {0.0f, 0.08f, 0.0f}, WOOD, WOODEN);
        part(root, {0.09f, 0.09f, 0.09f}, {0.0f, 0.4f, 0.0f}, ORB[tier], UNLIT);
        part(root, {0.05f, 0.05f, 0.05f}, {0.0f, 0.47f, 0.0f}, ORB[tier], UNLIT);
    } else if (t == "dolch") {
        part(root, {0.032f, 0.26f, 0.032f}, {0.0f, 0.23f, 0.0f}, steel, METAL);
        part(root, {0.018f, 0.05f, 0.018f}, {0.0f, 0.38f, 0.0f}, steel, METAL);
        hilt(root, 0.08f);
    } else if (t == "schwert") {
        part(root, {0.035f, 0.42f, 0.035f}, {0.0f, 0.31f, 0.0f}, steel, METAL);
        part(root, {0.02f, 0.05f, 0.02f}, {0.0f, 0.54f, 0.0f}, steel, METAL);
        hilt(root, 0.09f);
    } else if (t == "zweihaender") {
        // Builds its own guard, grip and pommel because hilt() fixes the guard at 0.12 wide, and
        // this one needs 0.2.
        part(root, {0.05f, 0.6f, 0.04f}, {0.0f, 0.4f, 0.0f}, steel, METAL);
        part(root, {0.025f, 0.07f, 0.025f}, {0.0f, 0.72f, 0.0f}, steel, METAL);
        part(root, {0.2f, 0.03f, 0.06f}, {0.0f, 0.1f, 0.0f}, GOLD);
        part(root, {0.04f, 0.16f, 0.04f}, {0.0f, 0.0f, 0.0f}, WOOD, WOODEN);
        part(root, {0.06f, 0.035f, 0.06f}, {0.0f, -0.09f, 0.0f}, GOLD);
    } else if (t == "axt") {
        part(root, {0.04f, 0.6f, 0.04f}, {0.0f, 0.22f, 0.0f}, WOOD, WOODEN);
        part(root, {0.16f, 0.14f, 0.035f}, {0.09f, 0.44f, 0.0f}, steel, METAL);
        part(root, {0.06f, 0.2f, 0.03f}, {0.02f, 0.44f, 0.0f}, steel, METAL);
    } else if (t == "hammer") {
        part(root, {0.04f, 0.55f, 0.04f}, {0.0f, 0.2f, 0.0f}, WOOD, WOODEN);
        part(root, {0.14f, 0.13f, 0.13f}, {0.0f, 0.44f, 0.0f}, steel, METAL);
        part(root, {0.06f, 0.06f, 0.06f}, {0.11f, 0.44f, 0.0f}, steel, METAL);
    } else if (t == "speer") {
        part(root, {0.03f, 0.95f, 0.03f}, {0.0f, 0.25f, 0.0f}, WOOD, WOODEN);
        part(root, {0.045f, 0.14f, 0.045f}, {0.0f, 0.76f, 0.0f}, steel, METAL);
        part(root, {0.02f, 0.07f, 0.02f}, {0.0f, 0.86f, 0.0f}, steel, METAL);
    } else if (t == "zauberstab") {
        static const char* const CRYSTAL[5] = {"#2a4a88", "#4a7de8", "#6a9df8", "#9ad4ff", "#c8f0ff"};
        part(root, {0.028f, 0.36f, 0.028f}, {0.0f, 0.16f, 0.0f}, WOOD, WOODEN);
        part(root, {0.06f, 0.06f, 0.06f}, {0.0f, 0.37f, 0.0f}, CRYSTAL[tier], UNLIT);
        part(root, {0.03f, 0.03f, 0.03f}, {0.0f, 0.42f, 0.0f}, "#ffffff", UNLIT);
    } else if (t == "feuerstab") {
        part(root, {0.035f, 0.62f, 0.035f}, {0.0f, 0.1f, 0.0f}, WOOD, WOODEN);
        part(root, {0.1f, 0.1f, 0.1f}, {0.0f, 0.44f, 0.0f}, "#ff5a1a", UNLIT);
        part(root, {0.05f, 0.05f, 0.05f}, {0.0f, 0.52f, 0.0f}, "#ffcc30", UNLIT);
    } else if (t == "morgenstern") {
        part(root, {0.04f, 0.5f, 0.04f}, {0.0f, 0.16f, 0.0f}, WOOD, WOODEN);
        part(root, {0.15f, 0.15f, 0.15f}, {0.0f, 0.45f, 0.0f}, steel, METAL);
        // Spikes sit 0.1 from the head's centre at (0, 0.45, 0), flush with its faces. There is
        // none below, where the shaft enters.
        const glm::vec3 SPIKES[5] = {{0.1f, 0.45f, 0.0f}, {-0.1f, 0.45f, 0.0f}, {0.0f, 0.55f, 0.0f}, {0.0f, 0.45f, 0.1f}, {0.0f, 0.45f, -0.1f}};
        for (glm::vec3 p : SPIKES) part(root, {0.05f, 0.05f, 0.05f}, p, steel, METAL);
    } else if (t == "bogen") {
        out = bow(root, steel);
        // Scaling the root shrinks the whole bow, including the string and arrow that are moved
        // later, so their positions stay in unscaled bow units.
        engine::set_scale(root, 0.6f);
    } else {
        // Unknown types get a sword blade, in line with body_weapon_kind, which also falls back to
        // "sword".
        part(root, {0.035f, 0.42f, 0.035f}, {0.0f, 0.31f, 0.0f}, steel, METAL);
        hilt(root, 0.09f);
    }
    if (tier == 4) {
        // Trim is added to whatever weapon was built. The glowing marks reach z 0.025, just proud
        // of a sword blade whose face lies at 0.0175; tiers 1 to 3 get no trim.
        for (float y : {0.2f, 0.32f, 0.44f}) part(root, {0.045f, 0.015f, 0.01f}, {0.0f, y, 0.02f}, "#3ae8ff", UNLIT);
    } else if (tier == 0) {
        part(root, {0.06f, 0.03f, 0.05f}, {0.02f, 0.3f, 0.01f}, "#2a241e");
    }
    return out;
}

void build_weapon_vm(Seat& s) {
    const WeaponInst* w = nullptr;
    // An index outside the list counts as an empty hand: with two weapons, wi = 2 leaves w null.
    // The pointer goes into the player's vector, so it must not be kept beyond this call.
    if (s.P && s.P->wi >= 0 && s.P->wi < static_cast<int>(s.P->weapons.size())) w = &s.P->weapons[static_cast<size_t>(s.P->wi)];
    BowParts b = build_weapon_model(s.rig.weapon_root, w);
    // Stored for every weapon, not just bows: the rebuild destroyed the old parts, and empty
    // handles must replace the ones the seat still remembers.
    s.bow_string_e = b.string_e;
    s.bow_arrow_e = b.arrow_e;
}

void build_shield_model(engine::Entity root, const TierInst* shield) {
    clear_children(root);
    // Comes after the clearing, so passing null takes a lost shield out of the hand.
    if (!shield) return;
    part(root, {0.36f, 0.46f, 0.05f}, {0.0f, 0.0f, 0.0f}, tier_colour(shield->tier), COARSE);
    // Board, bands and boss are 0.05, 0.06 and 0.07 thick around the same centre, so each layer
    // stands out from the one beneath and no faces coincide.
    for (float y : {0.21f, -0.21f}) part(root, {0.4f, 0.08f, 0.06f}, {0.0f, y, 0.0f}, WOOD);
    part(root, {0.13f, 0.13f, 0.07f}, {0.0f, 0.0f, 0.0f}, GOLD);
}

void build_shield_vm(Seat& s) {
    // Without a player the shield root is left untouched.
    if (!s.P) return;
    build_shield_model(s.rig.shield_root, s.P->shield ? &*s.P->shield : nullptr);
}

std::string body_weapon_kind(const std::string& type) {
    // Lists just the types that are not drawn as a sword. "faust" needs its empty entry, since a
    // missing key would put a sword in bare hands.
    static const std::map<std::string, std::string> KIND = {
        {"faust", ""},        {"axt", "axe"},         {"hammer", "club"},     {"morgenstern", "club"},
        {"stab", "staff"},    {"speer", "staff"},     {"zauberstab", "staff"}, {"feuerstab", "staff"},
        {"bogen", "bow"},
    };
    auto it = KIND.find(type);
    return it == KIND.end() ? "sword" : it->second;
}

}  // namespace mv
