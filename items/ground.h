#pragma once
// Items lying in the level: thrown out with a little hop, bouncing, settling and spinning, and
// picked up by a player, which credits them to the player's record.
#include <optional>
#include <string>
#include <vector>

#include "core/instances.h"
#include "engine/scene.h"

namespace mv {

struct GroundItem {
    std::string key;
    ItemValue w;
    double x = 0, z = 0;
    double y = 0;              // above the floor; 0 once settled
    double vx = 0, vy = 0, vz = 0;
    bool settled = true;
    double spin = 25;          // degrees per second while settled
    engine::Entity e;
    int nid = 0;               // host and local items count up; an online guest's own count down
    std::optional<int> qty;    // a fixed amount to grant; rolled on pick-up when absent
};

struct Ground {
    std::vector<GroundItem> items;
    std::optional<int> near_item;  // nid of the item the first player can pick up now
};
extern Ground ground;

// Never reset while the program runs, so an item's id is never seen twice.
struct ItemIds {
    int last = 0;
};
extern ItemIds item_ids;

// A new ground item. Draws in order: its value (unless forced), the model's yaw, the hop's three
// velocities when popped, the spin.
void drop_item(const std::string& key, double x, double z, bool pop = false, const ItemValue& force_w = {},
               std::optional<int> qty = std::nullopt);
GroundItem* find_item(int nid);
// Item physics and the item nearest the first player; every frame the world runs.
void update_items(double dt);
void pickup_item(int nid, int seat = 0);
// Credits an item to a seat's player. A grant that names no known item, lacks the value its kind needs
// (a weapon, a tier, a colour) or asks for no positive amount is refused: false, nothing changes.
// It also arrives from the network, so nothing about it is taken on trust.
// Whether a grant of this item would be accepted; what is not grantable is no item at all.
bool valid_grant(const std::string& key, const ItemValue& w, std::optional<int> qty);
bool grant_item(const std::string& key, const ItemValue& w, std::optional<int> qty, int seat = 0);
// The interaction prompt's text for the first player: the item in reach, else the furniture.
std::string item_prompt();

}  // namespace mv
