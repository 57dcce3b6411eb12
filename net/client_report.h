#pragma once
// A client's state message as the server may trust it: every field of its `d` checked for type
// and form before any rule sees it. A field that fails is left out; nothing here throws. What
// depends on the world (ranges, sight, the grid) is checked where the report is applied.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/instances.h"
#include "net/net_common.h"

namespace mv {

// A shot's id as a client numbers it: the partner sees it moved above this range, so one beyond it
// is never taken.
inline constexpr int MAX_SHOT_NID = 8999999;

struct ShotReport {
    int nid = 0;
    std::string kind;  // "feuer", "gift" or "pfeil"
    double x = 0, y = 0, z = 0;
};

// The most of each event list one message may carry; the rest is dropped.
inline constexpr size_t MAX_REPORT_SHOTS = 16, MAX_REPORT_HITS = 16, MAX_REPORT_PICKS = 10, MAX_REPORT_FIRES = 8,
                        MAX_REPORT_FURNITURE = 8, MAX_REPORT_SHRINES = 2, MAX_REPORT_MARKS = 4;

struct ClientReport {
    std::optional<double> x, z;  // both or neither
    std::optional<double> y;     // jump height, clamped 0 .. 1.2
    std::optional<double> rot;   // yaw in degrees, wrapped to [0, 360)
    std::optional<int> hp;       // not below 0; the class's ceiling is the server's to apply
    std::optional<bool> alive;
    std::optional<WeaponInst> w;
    bool atk = false;
    std::optional<std::vector<ShotReport>> pr;
    std::vector<std::pair<int, int>> hits;  // (net id, damage), ids distinct, damage ≥ 0
    std::vector<int> picks;
    std::vector<std::pair<double, double>> gfire;
    std::vector<int> door, lever, chest, shrine;
    std::vector<std::pair<int, int>> mark;  // tiles; the source is the server's to set
};

// `d` that is not an object reads as an empty report.
ClientReport read_client_report(const Json& d);

// The `ready` message's name (neutralised as the lobby judges nicks, at most 14 characters,
// "Spieler" when nothing is left) and class (a catalogue key, else "krieger").
std::string ready_name(const Json& msg);
std::string ready_class(const Json& msg);

}  // namespace mv
