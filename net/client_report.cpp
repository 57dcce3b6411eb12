/*
 * Reads untyped JSON into plain structs and strings, field by field, with no state kept between
 * calls. read_client_report takes single values through field() and lists through each() or
 * indices(); a bad list element is skipped while its neighbours still count. Numbers are clamped,
 * wrapped or refused here, so the code that applies a report can rely on their form. ready_name
 * and ready_class read the `ready` message and fall back to a default instead of reporting
 * failure.
 */
#include "net/client_report.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/player.h"
#include "items/weapons.h"
#include "net/json_fields.h"
#include "net/name_text.h"

namespace mv {

namespace {

std::optional<int> index(const Json& v) {
    std::optional<int> i = whole_number(v);
    if (!i || *i < 0) return std::nullopt;
    return i;
}

// The pointer aims into `d`, so it holds while `d` lives unchanged. A missing key gives nullptr, a
// JSON null gives a pointer to that null.
const Json* field(const Json& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

// Each list is read up to its limit of elements, good or bad, so a huge list costs no more than
// a short one.
template <class F>
void each(const Json& d, const char* key, size_t limit, F&& f) {
    const Json* list = field(d, key);
    if (!list || !list->is_array()) return;
    size_t n = std::min(limit, list->size());
    for (size_t i = 0; i < n; ++i) f((*list)[i]);
}

std::vector<int> indices(const Json& d, const char* key, size_t limit) {
    std::vector<int> out;
    each(d, key, limit, [&](const Json& v) {
        if (auto i = index(v)) out.push_back(*i);
    });
    return out;
}

}  // namespace

ClientReport read_client_report(const Json& d) {
    ClientReport r;
    if (!d.is_object()) return r;
    const Json* x = field(d, "x");
    const Json* z = field(d, "z");
    // One coordinate alone would mix a new x with an old z, so a bad half discards the pair.
    if (x && z) {
        auto nx = finite_number(*x), nz = finite_number(*z);
        if (nx && nz) {
            r.x = nx;
            r.z = nz;
        }
    }
    if (const Json* v = field(d, "y"))
        if (auto y = finite_number(*v)) r.y = std::clamp(*y, 0.0, 1.2);
    if (const Json* v = field(d, "rot"))
        if (auto rot = finite_number(*v)) {
            // fmod keeps the sign: -90 stays -90 and then becomes 270. A tiny negative such as
            // -1e-20 rounds to exactly 360.0 after the addition, so that result is turned into 0.
            double w = std::fmod(*rot, 360.0);
            if (w < 0) w += 360.0;
            r.rot = w >= 360.0 ? 0.0 : w;
        }
    // Clamped while still a double, because converting one outside int's range is undefined. 57.9
    // becomes 57.
    if (const Json* v = field(d, "hp"))
        if (auto hp = finite_number(*v)) r.hp = static_cast<int>(std::clamp(*hp, 0.0, 100000.0));
    if (const Json* v = field(d, "alive"); v && v->is_boolean()) r.alive = v->get<bool>();
    if (const Json* v = field(d, "w"); v && v->is_array() && v->size() == 2 && (*v)[0].is_string()) {
        const std::string type = (*v)[0].get<std::string>();
        std::optional<int> tier = whole_number((*v)[1]);
        if (weapon_def(type) && tier && *tier >= 0 && *tier <= TIER_MAX) r.w = WeaponInst{type, *tier};
    }
    if (const Json* v = field(d, "atk")) r.atk = (v->is_boolean() && v->get<bool>()) || whole_number(*v) == 1;
    if (const Json* v = field(d, "pr"); v && v->is_array()) {
        std::vector<ShotReport> shots;
        each(d, "pr", MAX_REPORT_SHOTS, [&](const Json& e) {
            if (!e.is_array() || e.size() != 5 || !e[1].is_string()) return;
            auto nid = index(e[0]);
            auto sx = finite_number(e[2]), sy = finite_number(e[3]), sz = finite_number(e[4]);
            const std::string kind = e[1].get<std::string>();
            if (!nid || *nid > MAX_SHOT_NID || !sx || !sy || !sz || (kind != "feuer" && kind != "gift" && kind != "pfeil"))
                return;
            shots.push_back({*nid, kind, *sx, *sy, *sz});
        });
        // Set even when no shot passes the checks: an empty list says there are none, an absent
        // `pr` says nothing about them.
        r.pr = std::move(shots);
    }
    std::set<int> hit_ids;
    each(d, "hits", MAX_REPORT_HITS, [&](const Json& e) {
        if (!e.is_array() || e.size() != 2) return;
        auto id = index(e[0]);
        auto dmg = finite_number(e[1]);
        // The id is entered last, after both values have parsed, so a malformed pair does not use
        // it up. The first valid blow per id counts: [[7,10],[7,99]] gives (7,10).
        if (!id || !dmg || !hit_ids.insert(*id).second) return;
        r.hits.emplace_back(*id, static_cast<int>(std::clamp(*dmg, 0.0, 100000.0)));
    });
    r.picks = indices(d, "picks", MAX_REPORT_PICKS);
    each(d, "gfire", MAX_REPORT_FIRES, [&](const Json& e) {
        if (!e.is_array() || e.size() != 2) return;
        auto fx = finite_number(e[0]), fz = finite_number(e[1]);
        if (fx && fz) r.gfire.emplace_back(*fx, *fz);
    });
    r.door = indices(d, "door", MAX_REPORT_FURNITURE);
    r.lever = indices(d, "lever", MAX_REPORT_FURNITURE);
    r.chest = indices(d, "chest", MAX_REPORT_FURNITURE);
    r.shrine = indices(d, "shrine", MAX_REPORT_SHRINES);
    each(d, "mark", MAX_REPORT_MARKS, [&](const Json& e) {
        // guest_report sends a third element, the source; it is accepted and ignored.
        if (!e.is_array() || e.size() < 2) return;
        auto tx = index(e[0]), tz = index(e[1]);
        if (tx && tz) r.mark.emplace_back(*tx, *tz);
    });
    return r;
}

std::string ready_name(const Json& msg) {
    const Json* v = msg.is_object() ? field(msg, "name") : nullptr;
    std::string name = v && v->is_string() ? neutral_name(v->get_ref<const std::string&>(), 14) : "";
    return name.empty() ? "Spieler" : name;
}

std::string ready_class(const Json& msg) {
    const Json* v = msg.is_object() ? field(msg, "cls") : nullptr;
    if (v && v->is_string())
        for (const ClassDef& c : CLASSES)
            if (c.key == v->get<std::string>()) return c.key;
    return "krieger";
}

}  // namespace mv
