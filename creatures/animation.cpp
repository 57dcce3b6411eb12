#include <algorithm>
#include <cmath>

#include "base/util.h"
#include "core/lighting.h"
#include "creatures/behaviour.h"

namespace mv {

namespace {

float f(double v) { return static_cast<float>(v); }

// Eases one rotation axis of a pivot toward `target` (degrees).
void ease_axis(engine::Entity e, int axis, double target, double rate_dt) {
    glm::vec3 r = engine::rot(e);
    r[axis] = f(lerp_f(r[axis], target, rate_dt));
    engine::set_rot(e, r);
}

}  // namespace

void animate_monster(Monster& m, bool moving, double dt) {
    const MonDef& t = *m.t;
    m.walk += dt * (moving ? t.spd * 2.2 : 1.2);
    const double swing = std::sin(m.walk) * (moving ? 40.0 : 5.0);
    const bool winding = m.wind_t > 0 || m.rwind > 0;
    const bool lunging = m.lunge_t > 0;

    switch (m.leg_axis) {
        case LegAxis::x:
            for (size_t i = 0; i < m.legs.size(); ++i)
                engine::set_rot(m.legs[i].e, {f(i % 2 ? swing : -swing), 0.0f, 0.0f});
            break;
        case LegAxis::spider: {
            const double amp = moving ? 22.0 : 6.0;
            for (const Limb& l : m.legs) {
                const double ph = m.walk * 1.6 + l.idx * 1.3 + (l.side > 0 ? 0.0 : 3.14159265358979323846);
                engine::set_rot(l.e, {f(std::cos(ph) * amp * 0.4), f(l.base_ry + std::sin(ph) * amp), 0.0f});
            }
            break;
        }
        case LegAxis::wing:
            for (size_t i = 0; i < m.arms.size(); ++i) {
                const double flap = std::sin(m.walk * 3.2) * 38.0;
                engine::set_rot(m.arms[i].e, {0.0f, 0.0f, f(i == 0 ? flap : -flap)});
            }
            break;
        case LegAxis::slime: break;
    }

    if (m.leg_axis != LegAxis::wing) {
        // Arms go up and back for the blow and forward with it (the engine's pitch tilts +z
        // down, so a raised arm is a positive pitch on a pivot hanging down).
        const bool aim = winding || lunging;
        const double target = winding ? 115.0 : -55.0;
        for (size_t i = 0; i < m.arms.size(); ++i) {
            if (aim) ease_axis(m.arms[i].e, 0, target, dt * (lunging ? 20.0 : 12.0));
            else ease_axis(m.arms[i].e, 0, (i % 2 ? -swing : swing) * 0.6, dt * 10.0);
        }
    }

    double pitch_t = 0.0;
    if (winding) pitch_t = -10.0;
    else if (lunging) pitch_t = 16.0;
    else if (m.stagger_t > 0) pitch_t = -26.0 * std::min(1.0, m.stagger_t / 0.3);
    glm::vec3 r = engine::rot(m.model);
    // A stomp's wind-up leans the body back by the time left, not eased, so it lands on the beat.
    r.x = f(m.stampf_t > 0 ? -16.0 * m.stampf_t / 0.9 : lerp_f(r.x, pitch_t, dt * 14.0));
    r.y = f(m.face);
    r.z = f(moving && m.leg_axis == LegAxis::x ? std::sin(m.walk) * 3.5 : 0.0);
    engine::set_rot(m.model, r);

    double hs = 1.0 - m.squash_t * 1.1;
    if (m.leg_axis == LegAxis::slime) hs *= 1.0 + std::sin(m.walk * 2.4) * 0.09;
    else if (!moving) hs *= 1.0 + std::sin(m.walk * 0.9) * 0.018;
    hs = std::max(0.55, hs);
    const double base = m.elite ? 1.3 : 1.0;
    engine::set_scale(m.model, {f(base), f(base * hs), f(base)});

    if (engine::alive(m.tail)) {
        glm::vec3 tr = engine::rot(m.tail);
        tr.y = f(std::sin(m.walk * 1.7) * 25.0);
        engine::set_rot(m.tail, tr);
    }
}

void update_monster_tint(Monster& m, double dt) {
    m.tint_t -= dt;
    if (m.tint_t > 0) return;
    m.tint_t = 0.12;
    if (m.flash_t > 0) {
        flash_parts(m.parts);
        m.lit = glm::dvec3(-1.0);
        return;
    }
    // Colours are written only when the light changed: most creatures stand in steady light.
    const glm::dvec3 light = light_at(m.x, 1.6, m.z);
    if (light == m.lit) return;
    m.lit = light;
    tint_parts(m.parts, light);
}

}  // namespace mv
