#include "combat/death.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/events.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/stalker.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "items/weapons.h"

namespace mv {

namespace {

// Re-parents a piece to the level, keeping where it is and how big it looks.
bool tear_loose(engine::Entity e) {
    if (!engine::reparent_keep_world(e, level_root())) return false;
    engine::set_scale(e, glm::max(engine::world_scale(e), glm::vec3(0.08f)));
    return true;
}

void drop_loot(const MonDef& t, double x, double z) {
    auto drop = [&](const std::string& key, const ItemValue& w = {}) { drop_item(key, x, z, true, w); };
    if (t.jaeger) {
        drop("waffe", WeaponInst{"bogen", std::min(4, 3 + ri(2))});
        if (rnd() < 0.5) {
            static const std::vector<std::string> SECOND = {"zweihaender", "hammer", "axt", "feuerstab"};
            const std::string& type = choice(SECOND);
            drop("waffe", WeaponInst{type, std::min(4, 3 + ri(2))});
        } else {
            drop("htrank");
            drop("mtrank");
        }
        for (int i = 0; i < 4; ++i) drop("gold");
        drop("pfeil");
        shadow_puff(x, 1.4, z, 24);
        msg("Der J\u00e4ger zerf\u00e4llt zu Schatten. Seine Beute bleibt zur\u00fcck.", "yellow");
        return;
    }
    if (t.boss) {
        engine::after(0.9f, [] {
            if (run_hooks.victory) run_hooks.victory();
        });
        return;
    }
    if (t.split) {
        for (int i = 0; i < 2; ++i) {
            double sx = x + rr(-0.8, 0.8), sz = z + rr(-0.8, 0.8);
            Tile tile = tile_at(sx, sz);
            if (!is_floor(tile.x, tile.z)) continue;
            if (Monster* s = spawn_monster("minischleim", sx, sz)) s->aggro = true;
        }
        msg("Der Schleim teilt sich!", "orange");
        return;
    }
    if (!t.wdrop.empty() && rnd() < 0.4) drop("waffe", WeaponInst{t.wdrop, t.heavy ? std::min(4, 2 + ri(2)) : ri(2)});
    double r = rnd();
    if (r < 0.2) drop("gold");
    else if (r < 0.28) {
        static const std::vector<std::string> FOOD = {"brot", "kaese", "htrank", "fleisch"};
        drop(choice(FOOD));
    } else if (r < 0.31) drop("nova");
    else if (r < 0.35) drop("waffe");
    else if (r < 0.39) drop("pfeil");
}

}  // namespace

void dismember(Monster& m, double dx, double dz) {
    double len = std::sqrt(dx * dx + dz * dz);
    glm::dvec2 n = len > 1e-9 ? glm::dvec2(dx / len, dz / len) : glm::dvec2(0.0, 1.0);
    const double h = m.t->h;
    add_decal(m.x, m.z, m.t->blood, fx_rr(1.1, 1.7));
    for (int i = 0; i < 2; ++i) {
        double d = fx_rr(0.6, 2.0);
        add_decal(m.x + n.x * d + fx_rr(-0.5, 0.5), m.z + n.y * d + fx_rr(-0.5, 0.5), m.t->blood, fx_rr(0.4, 0.9));
    }
    burst(m.x, 0.55 * h, m.z, m.t->blood, 26, 8.0);
    sfx("splat");
    for (const MPart& part : m.parts) {
        if (debris_count() > MAX_DEBRIS) break;
        if (!engine::alive(part.e) || (engine::alive(m.headg) && engine::parent_of(part.e) == m.headg)) continue;
        if (!tear_loose(part.e)) continue;
        glm::vec3 at = engine::world_pos(part.e);
        glm::dvec3 vel{n.x * fx_rr(2.5, 7.0) + fx_rr(-1.8, 1.8), fx_rr(2.0, 5.5), n.y * fx_rr(2.5, 7.0) + fx_rr(-1.8, 1.8)};
        double rx = fx_rr(-540.0, 540.0), rz = fx_rr(-540.0, 540.0);
        double rest = std::max(0.08, 0.42 * engine::scale(part.e).y);
        add_debris(part.e, {at.x, std::max(0.15f, at.y), at.z}, vel, rx, rz, fx_rr(1.5, 2.6), false, rest);
    }
    if (engine::alive(m.headg) && tear_loose(m.headg)) {
        // Where the head comes to rest a "kopf" item lies, and when it does the item draws from
        // the level stream: its flight comes from the creature's own id, never from how many
        // effects ran before it, so a replay and both ends of an online run see it land alike.
        RandomState saved = get_fx_state();
        seed_fx(static_cast<uint64_t>(std::max(0, m.net_id)) * 2654435761ull + 97);
        glm::vec3 at = engine::world_pos(m.headg);
        glm::dvec3 vel{n.x * fx_rr(3.0, 6.5) + fx_rr(-1.2, 1.2), fx_rr(2.5, 5.0), n.y * fx_rr(3.0, 6.5) + fx_rr(-1.2, 1.2)};
        double rx = fx_rr(-360.0, 360.0), rz = fx_rr(-360.0, 360.0);
        double life = fx_rr(1.2, 2.0);
        set_fx_state(saved);
        add_debris(m.headg, {at.x, std::max(0.2f, at.y), at.z}, vel, rx, rz, life, true, std::max(0.12, 0.13 * h));
        m.headg = {};
    }
}

void dismember_toward(Monster& m, std::optional<glm::dvec2> hit_dir) {
    if (run.online) {
        net_dismember(m);
        return;
    }
    glm::dvec2 dir = hit_dir ? *hit_dir : (run_exists() ? glm::dvec2(m.x - P().x, m.z - P().z) : glm::dvec2(0.0, 1.0));
    dismember(m, dir.x, dir.y);
}

void net_dismember(Monster& m) {
    const int id = m.net_id < 0 ? 0 : m.net_id;
    RandomState saved = get_fx_state();
    seed_fx(static_cast<uint64_t>((static_cast<uint64_t>(id) * 2654435761ull) & 2147483647ull));
    double a = glm::radians(std::fmod(id * 137.5, 360.0));
    dismember(m, std::cos(a), std::sin(a));
    set_fx_state(saved);
}

void start_death(Monster& m, std::optional<glm::dvec2> hit_dir) {
    const MonDef& t = *m.t;
    if (run_hooks.seen) run_hooks.seen(m.key);
    m.dying = 1.0;
    // Fire and poison kill too, not only blows: whatever killed the companion, he stays dead.
    if (t.friendly && m.joined && run_exists()) P().companion_hp.reset();
    if (m.key != "dummy" && !t.jaeger && !t.boss) {
        horror.corpses.push_back({m.x, m.z});
        if (horror.corpses.size() > MAX_CORPSES) horror.corpses.erase(horror.corpses.begin());
    }
    run.stats.kills += 1;
    Event died{.kind = Ev::creature_died, .id = m.net_id, .amount = t.xp, .text = t.name, .key = m.key};
    if (hit_dir) {
        died.x = hit_dir->x;
        died.z = hit_dir->y;
        died.has_src = true;
    }
    // The body is torn apart by whoever reacts, so the record must still stand when they do.
    report(died);
    // Every kill's experience goes to the first player, whoever struck.
    gain_xp(0, t.xp);
    if (t.small) {
        for (const std::unique_ptr<Monster>& o : creatures.monsters) {
            if (o.get() == &m || o->dying > 0 || !o->t->small) continue;
            if (dist2(o->x, o->z, m.x, m.z) >= 100.0 || !has_los(o->x, o->z, m.x, m.z)) continue;
            o->flee_t = rr(5.0, 9.0);
            o->aggro = true;
            floater(o->x, o->t->h + 0.3, o->z, "!!", "#ffd23a");
        }
    }
    // The record goes with the creature; the loot needs only its kind and where it fell.
    const MonDef& kind = t;
    const double x = m.x, z = m.z;
    remove_monster(m.net_id);
    if (!kind.friendly) drop_loot(kind, x, z);
}

}  // namespace mv
