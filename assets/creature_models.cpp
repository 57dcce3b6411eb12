/*
 * Builds creatures out of coloured cubes under pivot entities and recolours them later.
 * build_monster_model maps a key to one of the body builders; each builder gets its root from
 * start, hangs joints on it with pivot and adds cubes with mpart, which also records them in
 * m.parts. tint_parts, flash_parts and elite_shift then work on that list alone. Sizes scale with
 * h apart from a few fixed thicknesses, +z is the front, and except for the bat y = 0 is the
 * ground.
 */
#include "assets/creature_models.h"

#include <algorithm>
#include <cmath>

#include "assets/textures.h"
#include "core/color.h"

namespace mv {

namespace {

// The shared noise textures, only from the cache: making one here would draw from the level
// stream in the middle of a level's population.
engine::Texture cached(engine::Texture t) { return engine::texture_alive(t) ? t : engine::Texture{}; }
engine::Texture fur() { return cached(texture_cache.gray_coarse); }
engine::Texture fine() { return cached(texture_cache.gray_fine); }

glm::vec3 f3(glm::dvec3 v) { return glm::vec3(v); }

// An entity without a model that serves as a joint. Parts hung on it are placed relative to it, so
// turning the pivot swings them round its position instead of round their own centres.
engine::Entity pivot(engine::Entity parent, glm::dvec3 pos) {
    engine::Entity e = engine::create(engine::Model::none, parent);
    engine::set_pos(e, f3(pos));
    return e;
}

MonsterModel start(engine::Entity parent, LegAxis axis) {
    MonsterModel m;
    m.root = engine::create(engine::Model::none, parent);
    m.leg_axis = axis;
    return m;
}

// Angles are in degrees: build_bat passes the same UP here that it converts with glm::radians for
// its own sines. A positive roll lifts the +x end of a part, so mirrored parts need the sign of
// their side.
void turn(const MPart& p, double pitch, double yaw, double roll) {
    engine::set_rot(p.e, {static_cast<float>(pitch), static_cast<float>(yaw), static_cast<float>(roll)});
}

// Factor for mirrored parts. The -x side comes first, so m.legs and m.arms begin with that side.
constexpr double SIDES[2] = {-1.0, 1.0};
constexpr const char* TOOTH = "#f0ead8";

// The grip sits on the front face of the arm's end, so the weapon stays in the hand however wide
// the body is.
void add_weapon(MonsterModel& m, engine::Entity arm, const std::string& kind, double h, double armH, double grip) {
    // The arm's pivot is the shoulder, so -armH is the height of the hand and offsets are counted
    // from there. With h = 1 and armH = 0.32 the sword's blade is centred at -0.18 and reaches
    // from -0.43 to 0.07. An empty or unknown kind adds nothing.
    if (kind == "sword") {
        mpart(m, arm, {0.045 * h, 0.5 * h, 0.045 * h}, {0, -armH + 0.14 * h, grip}, "#c8ccd8");
        mpart(m, arm, {0.12 * h, 0.03 * h, 0.06 * h}, {0, -armH - 0.06 * h, grip}, "#ffd23a");
    } else if (kind == "club") {
        mpart(m, arm, {0.09 * h, 0.4 * h, 0.09 * h}, {0, -armH + 0.12 * h, grip}, "#6b4a2f");
    } else if (kind == "axe") {
        mpart(m, arm, {0.05 * h, 0.55 * h, 0.05 * h}, {0, -armH + 0.16 * h, grip}, "#4a3620");
        mpart(m, arm, {0.22 * h, 0.16 * h, 0.06 * h}, {0.08 * h, -armH + 0.32 * h, grip}, "#b8bcc8");
    } else if (kind == "staff") {
        mpart(m, arm, {0.04 * h, 0.75 * h, 0.04 * h}, {0, -armH + 0.14 * h, grip}, "#4a3620");
        mpart(m, arm, {0.12 * h, 0.12 * h, 0.12 * h}, {0, -armH + 0.46 * h, grip}, "#aa55ff", true);
    } else if (kind == "bow") {
        // limb refers into m.parts, and the next mpart may reallocate that vector. It has to be
        // turned before the string is added.
        MPart& limb = mpart(m, arm, {0.035 * h, 0.55 * h, 0.04 * h}, {0, -armH + 0.1 * h, grip + 0.02 * h}, "#8a6a3a");
        turn(limb, 12, 0, 0);
        mpart(m, arm, {0.012 * h, 0.5 * h, 0.012 * h}, {0, -armH + 0.1 * h, grip + 0.08 * h}, "#d8d4c4");
    }
}

}  // namespace

const char* leg_axis_name(LegAxis a) {
    switch (a) {
        case LegAxis::x: return "x";
        case LegAxis::spider: return "spider";
        case LegAxis::wing: return "wing";
        case LegAxis::slime: return "slime";
    }
    return "x";
}

// Creates one cube and records it. pos is the cube's centre relative to parent, hence the many
// half lengths in the callers. The returned reference lets a caller set is_head or turn the part,
// but it can be relied on only until the next mpart call, which may move the vector's contents.
MPart& mpart(MonsterModel& m, engine::Entity parent, glm::dvec3 size, glm::dvec3 pos, std::string_view hex, bool glow,
             engine::Texture tex) {
    glm::vec4 c = C(hex);
    MPart p;
    p.e = engine::create(engine::Model::cube, parent);
    engine::set_scale(p.e, f3(size));
    engine::set_pos(p.e, f3(pos));
    engine::set_color(p.e, c);
    if (tex) engine::set_texture(p.e, tex);
    p.base_c = glm::dvec3(c);
    p.glow = glow;
    m.parts.push_back(p);
    return m.parts.back();
}

// Stacks legs, body and head to 0.38 + 0.34 + 0.24 = 0.96 of h; horns and crown rise above that.
// With h = 2 the hips are at 0.76, the neck at 1.44 and the top of the head at 1.92. Without a
// tail colour m.tail keeps its default handle.
MonsterModel build_humanoid(engine::Entity parent, double h, std::string_view skin, std::string_view dark,
                            const HumanoidOpts& o) {
    MonsterModel m = start(parent, LegAxis::x);
    const double legH = 0.38 * h, bodyH = 0.34 * h, headS = 0.24 * h;
    const double bw = 0.34 * h * o.wide, bd = 0.2 * h, armH = 0.32 * h;
    // Both branches have to be string_views: mixing the literal with a std::string would yield a
    // temporary string, and the view would dangle. The views point into o, which outlives this
    // function's body.
    const std::string_view eye = o.eye.empty() ? std::string_view("#101010") : std::string_view(o.eye);
    const std::string_view body = o.body_c.empty() ? skin : std::string_view(o.body_c);
    engine::Entity root = m.root;

    mpart(m, root, {bw, bodyH, bd}, {0, legH + bodyH / 2, 0}, body, false, fur());
    // Each rib is 4 percent wider and deeper than the body, so it shows as a band; at equal size
    // its faces would coincide with the body's and flicker. The three sit at 0.35, 0.57 and 0.79
    // of the body's height.
    if (!o.ribs.empty())
        for (int i = 0; i < 3; ++i)
            mpart(m, root, {1.04 * bw, 0.09 * bodyH, 1.04 * bd}, {0, legH + bodyH * (0.35 + 0.22 * i), 0}, o.ribs);
    if (!o.shoulders.empty())
        for (double s : SIDES)
            mpart(m, root, {0.36 * bw, 0.22 * bodyH, 1.15 * bd}, {s * (bw / 2 + 0.1 * bw), legH + 0.98 * bodyH, 0},
                  o.shoulders, false, fur());

    m.headg = pivot(root, {0, legH + bodyH + headS / 2, 0});
    engine::Entity hg = m.headg;
    mpart(m, hg, glm::dvec3(headS), {0, 0, 0}, skin, false, fur()).is_head = true;
    for (double s : SIDES)
        mpart(m, hg, {0.17 * headS, 0.17 * headS, 0.02}, {s * 0.2 * headS, 0.06 * headS, 0.51 * headS}, eye, o.glow_eyes);
    if (!o.snout.empty()) mpart(m, hg, glm::dvec3(0.4, 0.28, 0.3) * headS, glm::dvec3(0, -0.18, 0.55) * headS, o.snout, false, fur());
    if (o.teeth)
        for (double s : SIDES)
            mpart(m, hg, {0.08 * headS, 0.16 * headS, 0.03}, glm::dvec3(s * 0.16, -0.36, 0.5) * headS, TOOTH);
    if (o.ears)
        for (double s : SIDES)
            mpart(m, hg, glm::dvec3(0.16, 0.5, 0.12) * headS, glm::dvec3(s * 0.55, 0.3, 0) * headS, skin, false, fur());
    if (!o.horns.empty())
        for (double s : SIDES)
            turn(mpart(m, hg, glm::dvec3(0.16, 0.6, 0.16) * headS, glm::dvec3(s * 0.42, 0.6, 0) * headS, o.horns), 0, 0,
                 -s * 28);
    if (o.crown) {
        mpart(m, hg, glm::dvec3(0.8, 0.2, 0.8) * headS, {0, 0.6 * headS, 0}, "#ffd23a", true);
        mpart(m, hg, {0.18 * headS, 0.24 * headS, 0.02}, glm::dvec3(0, 0.66, 0.41) * headS, "#cc2244", true);
    }
    if (!o.tail.empty()) {
        m.tail = pivot(root, {0, 0.9 * legH, -0.6 * bd});
        // Its upper end reaches into the body's back, so the tail grows out of it.
        turn(mpart(m, m.tail, {0.06 * h, 0.06 * h, 0.5 * h}, {0, -0.11 * h, -0.19 * h}, o.tail), -30, 0, 0);
    }
    // The pivot is the hip and the cube hangs half its length below it, so the feet end at y = 0
    // and a swing turns the leg from the top.
    for (double s : SIDES) {
        engine::Entity leg = pivot(root, {s * 0.28 * bw, legH, 0});
        mpart(m, leg, {0.26 * bw, legH, 0.26 * bw}, {0, -legH / 2, 0}, dark, false, fur());
        m.legs.push_back({leg});
    }
    for (double s : SIDES) {
        // Flush with the body's side: a gap there shows as a detached arm.
        engine::Entity arm = pivot(root, {s * (bw / 2 + 0.1 * bw), legH + 0.92 * bodyH, 0});
        mpart(m, arm, {0.2 * bw, armH, 0.2 * bw}, {0, -armH / 2, 0}, skin, false, fur());
        if (!o.claws.empty())
            for (int c = -1; c <= 1; ++c)
                mpart(m, arm, {0.05 * bw, 0.14 * bw, 0.05 * bw}, {0.06 * bw * c, -armH - 0.05 * bw, 0}, o.claws);
        // Only the +x arm, the second in m.arms, gets the weapon. Since the arm is 0.2 bw deep,
        // 0.1 bw is its front face.
        if (s > 0) add_weapon(m, arm, o.weapon, h, armH, 0.1 * bw);
        m.arms.push_back({arm});
    }
    return m;
}

MonsterModel build_rat(engine::Entity parent, double h, std::string_view skin, std::string_view dark) {
    MonsterModel m = start(parent, LegAxis::x);
    const double bl = 1.5 * h;
    engine::Entity root = m.root;
    mpart(m, root, {0.6 * h, 0.55 * h, bl}, {0, 0.38 * h, 0}, skin, false, fur());
    m.headg = pivot(root, {0, 0.5 * h, 0.55 * bl});
    engine::Entity hg = m.headg;
    mpart(m, hg, {0.45 * h, 0.42 * h, 0.5 * h}, {0, 0, 0}, skin, false, fur()).is_head = true;
    mpart(m, hg, {0.2 * h, 0.18 * h, 0.28 * h}, {0, -0.08 * h, 0.3 * h}, "#c88a90");
    for (double s : SIDES) {
        mpart(m, hg, {0.12 * h, 0.2 * h, 0.06 * h}, {s * 0.16 * h, 0.25 * h, 0}, "#d89aa0");
        mpart(m, hg, {0.07 * h, 0.07 * h, 0.02}, {s * 0.12 * h, 0.02 * h, 0.26 * h}, "#ff3030", true);
        mpart(m, hg, {0.045 * h, 0.1 * h, 0.03}, {s * 0.06 * h, -0.18 * h, 0.4 * h}, TOOTH);
    }
    m.tail = pivot(root, {0, 0.35 * h, -0.5 * bl});
    mpart(m, m.tail, {0.06 * h, 0.06 * h, 1.1 * h}, {0, 0, -0.55 * h}, "#d89aa0");
    for (double s : SIDES)
        for (double zs : SIDES) {  // rear before front
            // m.legs ends up as -x rear, -x front, +x rear, +x front; code that picks legs by
            // index would depend on this order.
            engine::Entity leg = pivot(root, {s * 0.25 * h, 0.18 * h, zs * 0.3 * bl});
            mpart(m, leg, {0.12 * h, 0.18 * h, 0.12 * h}, {0, -0.09 * h, 0}, dark, false, fur());
            m.legs.push_back({leg});
        }
    return m;
}

MonsterModel build_spider(engine::Entity parent, double h, std::string_view skin, std::string_view dark) {
    MonsterModel m = start(parent, LegAxis::spider);
    engine::Entity root = m.root;
    mpart(m, root, {0.7 * h, 0.5 * h, 0.8 * h}, {0, 0.5 * h, 0}, skin, false, fur());
    mpart(m, root, {0.9 * h, 0.6 * h, 0.9 * h}, {0, 0.55 * h, -0.7 * h}, dark, false, fur());
    m.headg = pivot(root, {0, 0.45 * h, 0.5 * h});
    engine::Entity hg = m.headg;
    mpart(m, hg, {0.4 * h, 0.35 * h, 0.35 * h}, {0, 0, 0}, skin, false, fur()).is_head = true;
    for (double s : SIDES) mpart(m, hg, {0.08 * h, 0.08 * h, 0.02}, {s * 0.1 * h, 0.05 * h, 0.18 * h}, "#ff2222", true);
    for (double s : SIDES) mpart(m, hg, {0.05 * h, 0.16 * h, 0.05 * h}, {s * 0.1 * h, -0.17 * h, 0.12 * h}, TOOTH);
    for (int i = 0; i < 4; ++i)
        for (double s : SIDES) {
            // A positive yaw turns +x toward -z, so the front pairs need the negative one to reach forward.
            Limb leg{pivot(root, {s * 0.32 * h, 0.5 * h, 0.28 * h - 0.2 * h * i}), -s * (40 - 22 * i), static_cast<int>(s), i};
            // For the +x side the four yaws are -40, -18, 4 and 26 degrees, fanning the legs from
            // front to rear. The limb keeps the angle too, so the resting pose is still known once
            // the entity has been turned.
            engine::set_rot(leg.e, {0.0f, static_cast<float>(leg.base_ry), 0.0f});
            turn(mpart(m, leg.e, {0.5 * h, 0.07 * h, 0.07 * h}, {s * 0.25 * h, 0.05 * h, 0}, dark), 0, 0, s * 18);
            mpart(m, leg.e, {0.07 * h, 0.6 * h, 0.07 * h}, {s * 0.48 * h, -0.22 * h, 0}, dark);
            m.legs.push_back(leg);
        }
    return m;
}

// The origin is the middle of the body, not the ground, so a root placed at floor height would
// sink the lower half. The wings go into m.arms and m.legs stays empty, because the two feet are
// fixed to the root.
MonsterModel build_bat(engine::Entity parent, double h, std::string_view skin, std::string_view dark) {
    MonsterModel m = start(parent, LegAxis::wing);
    engine::Entity root = m.root;
    mpart(m, root, {0.5 * h, 0.6 * h, 0.5 * h}, {0, 0, 0}, skin, false, fur());
    m.headg = pivot(root, {0, 0.4 * h, 0.1 * h});
    engine::Entity hg = m.headg;
    mpart(m, hg, {0.42 * h, 0.4 * h, 0.4 * h}, {0, 0, 0}, skin, false, fur()).is_head = true;
    for (double s : SIDES) mpart(m, hg, {0.1 * h, 0.22 * h, 0.06 * h}, {s * 0.14 * h, 0.28 * h, 0}, dark);
    for (double s : SIDES) mpart(m, hg, {0.07 * h, 0.07 * h, 0.02}, {s * 0.1 * h, 0.02 * h, 0.21 * h}, "#ff4030", true);
    for (double s : SIDES) mpart(m, root, {0.05 * h, 0.16 * h, 0.05 * h}, {s * 0.12 * h, -0.32 * h, 0}, dark);
    // A flat plank of a wing reads as a bat from nowhere but above. The membrane is an inner
    // panel raised from the shoulder and an outer one drooping from the wrist, with the arm bone
    // along the leading edge and a thumb claw at the wrist; all of it under the one wing pivot,
    // so the flap still swings it whole.
    constexpr double UP = 20.0, DROOP = 28.0, INNER = 0.5, OUTER = 0.6;
    // The panels turn about their centres, so centre and wrist are worked out by hand. With h = 1
    // the wrist lies 0.47 out and 0.17 up from the shoulder, the outer panel's centre at 0.73 and
    // 0.03, and the wing's tip at 1.00 and -0.11.
    const double cu = std::cos(glm::radians(UP)), su = std::sin(glm::radians(UP));
    const double cd = std::cos(glm::radians(DROOP)), sd = std::sin(glm::radians(DROOP));
    for (double s : SIDES) {
        engine::Entity wing = pivot(root, {s * 0.25 * h, 0.15 * h, 0});
        const glm::dvec3 inner{s * INNER / 2 * cu * h, INNER / 2 * su * h, 0};
        const glm::dvec3 wrist{s * INNER * cu * h, INNER * su * h, 0};
        const glm::dvec3 outer = wrist + glm::dvec3{s * OUTER / 2 * cd * h, -OUTER / 2 * sd * h, 0};
        // The roll must match the slope used for inner and outer, including the sign of the side,
        // or the panels come apart at the wrist.
        turn(mpart(m, wing, {INNER * h, 0.04 * h, 0.5 * h}, inner + glm::dvec3{0, 0, -0.03 * h}, dark), 0, 0, s * UP);
        turn(mpart(m, wing, {OUTER * h, 0.04 * h, 0.4 * h}, outer + glm::dvec3{0, 0, -0.02 * h}, dark), 0, 0, -s * DROOP);
        turn(mpart(m, wing, {INNER * h, 0.07 * h, 0.07 * h}, inner + glm::dvec3{0, 0.01 * h, 0.21 * h}, skin), 0, 0, s * UP);
        turn(mpart(m, wing, {OUTER * h, 0.05 * h, 0.05 * h}, outer + glm::dvec3{0, 0.01 * h, 0.16 * h}, skin), 0, 0, -s * DROOP);
        mpart(m, wing, {0.05 * h, 0.14 * h, 0.05 * h}, wrist + glm::dvec3{0, 0.06 * h, 0.22 * h}, dark);
        m.arms.push_back({wing});
    }
    return m;
}

// No head pivot, legs or arms are set and no part is marked as head, so code that moves or looks
// for those has to allow for their absence.
MonsterModel build_slime(engine::Entity parent, double h, std::string_view skin, std::string_view dark) {
    MonsterModel m = start(parent, LegAxis::slime);
    engine::Entity root = m.root;
    mpart(m, root, {1.1 * h, 0.9 * h, 1.1 * h}, {0, 0.45 * h, 0}, skin, false, fine());
    mpart(m, root, {0.5 * h, 0.4 * h, 0.5 * h}, {0, 0.55 * h, 0}, dark);
    for (double s : SIDES) mpart(m, root, {0.12 * h, 0.14 * h, 0.03}, {s * 0.2 * h, 0.6 * h, 0.56 * h}, "#101010");
    return m;
}

MonsterModel build_mimik(engine::Entity parent, double h) {
    const char* wood = "#7a563a";
    const char* dark = "#3a2a1c";
    MonsterModel m = start(parent, LegAxis::x);
    engine::Entity root = m.root;
    mpart(m, root, {0.8 * h, 0.42 * h, 0.52 * h}, {0, 0.35 * h, 0}, wood, false, fur());
    mpart(m, root, {0.84 * h, 0.07 * h, 0.56 * h}, {0, 0.12 * h, 0}, "#3a3a40");
    // The hinge is the upper rear edge of the chest: 0.35 h + 0.21 h high and half of 0.52 h back.
    // The lid's cube starts there and extends forward, so the pivot's angle alone opens the mouth.
    m.mimik_lid = pivot(root, {0, 0.56 * h, -0.26 * h});
    engine::set_rot(m.mimik_lid, {-55.0f, 0.0f, 0.0f});
    engine::Entity lid = m.mimik_lid;
    mpart(m, lid, {0.8 * h, 0.16 * h, 0.54 * h}, {0, 0.08 * h, 0.26 * h}, wood, false, fur());
    // The eyes sit on the lid's front face (at 0.53h); any deeper and the lid swallows them.
    for (double s : SIDES) {
        mpart(m, lid, {0.12 * h, 0.12 * h, 0.03}, {s * 0.22 * h, 0.08 * h, 0.53 * h + 0.01}, "#ffd23a", true);
        mpart(m, lid, {0.06 * h, 0.06 * h, 0.03}, {s * 0.22 * h, 0.08 * h, 0.53 * h + 0.025}, "#101010");
    }
    // (i - 1.5) * 0.2 h centres four teeth at -0.3, -0.1, 0.1 and 0.3 h. This row hangs on the lid
    // and tilts with it, the next one stays on the body.
    for (int i = 0; i < 4; ++i) mpart(m, lid, {0.1 * h, 0.14 * h, 0.04 * h}, {(i - 1.5) * 0.2 * h, -0.02 * h, 0.5 * h}, TOOTH);
    for (int i = 0; i < 4; ++i) mpart(m, root, {0.1 * h, 0.14 * h, 0.04 * h}, {(i - 1.5) * 0.2 * h, 0.5 * h, 0.24 * h}, TOOTH);
    mpart(m, root, {0.4 * h, 0.06 * h, 0.3 * h}, {0, 0.46 * h, 0.14 * h}, "#c8506a");
    for (double s : SIDES) {
        engine::Entity leg = pivot(root, {s * 0.28 * h, 0.14 * h, 0});
        mpart(m, leg, {0.16 * h, 0.16 * h, 0.16 * h}, {0, -0.08 * h, 0}, dark);
        m.legs.push_back({leg});
    }
    return m;
}

MonsterModel build_wendigo(engine::Entity parent, double h) {
    const char* dark_fur = "#241e1a";
    const char* fur_c = "#3a2e26";
    const char* bone = "#d8d0b8";
    const char* antler = "#cab690";
    const char* claw = "#e8e0c8";
    const char* eye = "#bfe0ff";
    const double legH = 0.5 * h, bodyH = 0.34 * h, headS = 0.2 * h, bw = 0.22 * h, armH = 0.5 * h;
    MonsterModel m = start(parent, LegAxis::x);
    engine::Entity root = m.root;
    mpart(m, root, {bw, bodyH, 0.7 * bw}, {0, legH + bodyH / 2, 0}, dark_fur, false, fur());
    for (int i = 0; i < 3; ++i)
        // Wrapped round the chest: set forward by a third of the body they stood out as shelves.
        mpart(m, root, {1.02 * bw, 0.08 * bodyH, 0.72 * bw}, {0, legH + bodyH * (0.3 + 0.22 * i), 0}, bone);
    for (double s : SIDES) mpart(m, root, {0.42 * bw, 0.22 * bodyH, 0.5 * bw}, {s * 0.5 * bw, legH + 0.95 * bodyH, 0}, fur_c, false, fur());
    m.headg = pivot(root, {0, legH + bodyH + 0.45 * headS, 0.1 * bw});
    engine::Entity hg = m.headg;
    mpart(m, hg, {headS, 1.1 * headS, headS}, {0, 0, 0}, bone, false, fur()).is_head = true;
    mpart(m, hg, glm::dvec3(0.5, 0.42, 0.5) * headS, glm::dvec3(0, -0.5, 0.36) * headS, bone);
    for (double s : SIDES) {
        mpart(m, hg, {0.16 * headS, 0.16 * headS, 0.03}, glm::dvec3(s * 0.24, 0.05, 0.5) * headS, eye, true);
        // The two rolls differ so that the antler bends outwards. In units of headS the first beam
        // ends near (0.51, 1.15), and the second starts near (0.40, 0.98), on the first beam and
        // short of its tip.
        turn(mpart(m, hg, glm::dvec3(0.11, 0.9, 0.11) * headS, glm::dvec3(s * 0.3, 0.75, 0) * headS, antler), 0, 0, -s * 28);
        turn(mpart(m, hg, glm::dvec3(0.08, 0.55, 0.08) * headS, glm::dvec3(s * 0.62, 1.15, 0) * headS, antler), 0, 0, -s * 52);
        // The forward tine grows from the beam and leans forward; set further out and tipped
        // back it hung in the air before the antler.
        turn(mpart(m, hg, glm::dvec3(0.07, 0.45, 0.07) * headS, glm::dvec3(s * 0.46, 1.24, 0.12) * headS, antler), 32, 0, 0);
    }
    for (double s : SIDES) {
        engine::Entity leg = pivot(root, {s * 0.35 * bw, legH, 0});
        mpart(m, leg, {0.2 * bw, legH, 0.2 * bw}, {0, -legH / 2, 0}, dark_fur, false, fur());
        mpart(m, leg, {0.26 * bw, 0.15 * bw, 0.55 * bw}, {0, -legH + 0.06 * bw, 0.16 * bw}, dark_fur);
        m.legs.push_back({leg});
    }
    for (double s : SIDES) {
        engine::Entity arm = pivot(root, {s * (0.5 * bw + 0.08 * bw), legH + 0.9 * bodyH, 0});
        mpart(m, arm, {0.16 * bw, armH, 0.16 * bw}, {0, -armH / 2, 0}, fur_c, false, fur());
        for (int c = -1; c <= 1; ++c) mpart(m, arm, {0.05 * bw, 0.4 * bw, 0.05 * bw}, {0.09 * bw * c, -armH - 0.16 * bw, 0}, claw);
        m.arms.push_back({arm});
    }
    return m;
}

// Compares whole keys, the bodies with a builder of their own first, then the humanoids, which
// differ only in colours and the options set in o. An unlisted key ends at the plain grey
// humanoid, so each key yields a model.
MonsterModel build_monster_model(std::string_view key, double h, engine::Entity parent) {
    if (key == "ratte") return build_rat(parent, h, "#8a8078", "#544c46");
    if (key == "spinne") return build_spider(parent, h, "#2a2a36", "#1c1c26");
    if (key == "fledermaus") return build_bat(parent, h, "#5a4a52", "#3a2e34");
    if (key == "schleim" || key == "minischleim") return build_slime(parent, h, "#4aa85a", "#2e7a3c");
    if (key == "mimik") return build_mimik(parent, h);
    if (key == "jaeger") return build_wendigo(parent, h);
    HumanoidOpts o;
    auto glowing = [&o](const char* eye) {
        o.eye = eye;
        o.glow_eyes = true;
    };
    if (key == "skelett") {
        o.weapon = "sword";
        o.wide = 0.85;
        o.ribs = "#b8b4a4";
        return build_humanoid(parent, h, "#d8d4c4", "#b0ac9e", o);
    }
    if (key == "goblin") {
        glowing("#ffd23a");
        o.ears = true;
        o.weapon = "club";
        o.body_c = "#6b4a2f";
        o.snout = "#5a9f46";
        o.teeth = true;
        return build_humanoid(parent, h, "#4e8f3a", "#2f5c23", o);
    }
    if (key == "ghul") {
        o.wide = 1.15;
        o.teeth = true;
        return build_humanoid(parent, h, "#7a8f5a", "#46543a", o);
    }
    if (key == "imp") {
        glowing("#ffd23a");
        o.horns = "#e8e0d0";
        o.weapon = "staff";
        o.tail = "#8a2418";
        o.wide = 0.9;
        return build_humanoid(parent, h, "#c8402a", "#8a2418", o);
    }
    if (key == "daemon") {
        glowing("#ffd23a");
        o.horns = "#e8e0d0";
        o.wide = 1.1;
        o.tail = "#701318";
        o.claws = "#e8e0d0";
        return build_humanoid(parent, h, "#b3202a", "#701318", o);
    }
    if (key == "troll") {
        glowing("#c8d820");
        o.wide = 1.45;
        o.snout = "#7a9f5a";
        o.teeth = true;
        o.claws = "#d8d0b0";
        o.weapon = "club";
        return build_humanoid(parent, h, "#6a8f4a", "#3e5a28", o);
    }
    // Skin, dark and snout colours are those of the goblin; body colour, eyes and staff set it
    // apart.
    if (key == "schamane") {
        glowing("#9a5aff");
        o.ears = true;
        o.weapon = "staff";
        o.body_c = "#5a2a7a";
        o.snout = "#5a9f46";
        return build_humanoid(parent, h, "#4e8f3a", "#2f5c23", o);
    }
    if (key == "boss") {
        glowing("#cc44ff");
        o.crown = true;
        o.weapon = "staff";
        o.body_c = "#5a2a7a";
        o.wide = 1.2;
        o.shoulders = "#3a1a4a";
        return build_humanoid(parent, h, "#e8e4d8", "#381852", o);
    }
    if (key == "steinwaechter") {
        glowing("#ffd23a");
        o.wide = 1.65;
        o.shoulders = "#6a645c";
        o.body_c = "#4a6a3a";
        return build_humanoid(parent, h, "#8a8276", "#5a544c", o);
    }
    if (key == "seuchenhexe") {
        glowing("#aaff40");
        o.weapon = "staff";
        o.body_c = "#1c2a18";
        o.teeth = true;
        return build_humanoid(parent, h, "#7aa06a", "#2a3a24", o);
    }
    if (key == "flammenberserker") {
        glowing("#ff8020");
        o.claws = "#ff8020";
        o.shoulders = "#7a1010";
        o.teeth = true;
        o.wide = 1.15;
        MonsterModel m = build_humanoid(parent, h, "#3a2018", "#1c0f0a", o);
        // The flames stand on the shoulder pieces, whose tops are at about 0.75 h, and over the
        // arms, about 0.235 h from the middle. The arm position follows from wide = 1.15 while the
        // 0.24 here is fixed, so a new width needs a new offset.
        for (double s : SIDES) mpart(m, m.root, {0.1 * h, 0.16 * h, 0.06 * h}, {s * 0.24 * h, 0.83 * h, 0}, "#ff9a30", true);
        return m;
    }
    if (key == "dummy") {
        o.body_c = "#a88a54";
        return build_humanoid(parent, h, "#c8a86a", "#8a7448", o);
    }
    if (key == "mensch" || key == "bandit") {
        o.body_c = "#9a8668";
        o.weapon = "sword";
        return build_humanoid(parent, h, "#e0b088", "#6a5a48", o);
    }
    return build_humanoid(parent, h, "#888888", "#555555", o);
}

// Starts from base_c on each call, so repeated calls do not darken further, and it also replaces
// the colour set by flash_parts. A channel of 0.8 under a light of 0.5 gives 0.4; on a glowing
// part it stays 0.8. Alpha is set to 1.
void tint_parts(const std::vector<MPart>& parts, glm::dvec3 light) {
    for (const MPart& p : parts) {
        glm::dvec3 c = p.glow ? p.base_c : p.base_c * light;
        engine::set_color(p.e, glm::vec4(glm::vec3(c), 1.0f));
    }
}

// Colours glowing parts too but leaves base_c alone, so the next tint_parts call ends the flash.
void flash_parts(const std::vector<MPart>& parts) {
    for (const MPart& p : parts) engine::set_color(p.e, {1.0f, 0.3f, 0.25f, 1.0f});
}

// Changes base_c itself, so the shift lasts through later tints and a second call would add to it:
// a red of 0.5 becomes 0.70, then 0.92, and a green of 0.5 becomes 0.35, then 0.245. Red is capped
// at 1. Call it once for each model.
void elite_shift(std::vector<MPart>& parts) {
    for (MPart& p : parts) {
        p.base_c = {std::min(1.0, p.base_c.x * 1.1 + 0.15), p.base_c.y * 0.7, p.base_c.z * 0.7};
        engine::set_color(p.e, glm::vec4(glm::vec3(p.base_c), 1.0f));
    }
}

}  // namespace mv
