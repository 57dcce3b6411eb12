#pragma once
// The flow field creatures follow toward the players: for every floor tile, the number of side
// steps to the nearest active player's tile. Rebuilt every 0.4 s rather than every frame.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

namespace mv {

struct FlowField {
    int GW = 0, GH = 0;
    std::vector<int32_t> steps;  // per tile, z * GW + x; -1 where no player can be reached
    // Scratch for the search, kept so a rebuild allocates nothing once warm.
    std::vector<uint8_t> open;
    std::vector<int32_t> queue;
};
extern FlowField FLOW;

// Steps from tile (tx, tz) to the nearest player; none when it is not reachable.
std::optional<int> flow_at(int tx, int tz);
// Empty when no active player stands on a floor tile.
bool flow_empty();
void rebuild_flow();
// The unit vector from (x, z) toward the centre of the side neighbour with the fewest steps,
// fewer than here; ties go to the earlier of +x, -x, +z, -z. None off the field or at a low point.
std::optional<glm::dvec2> flow_step(double x, double z);
// The same toward the neighbour with the most steps, more than here: flight along corridors.
std::optional<glm::dvec2> flow_step_away(double x, double z);

}  // namespace mv
