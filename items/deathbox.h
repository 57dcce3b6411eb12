#pragma once
// Death boxes: a fallen player's equipment in a box that can be carried.
namespace mv {

void destroy_death_boxes();
void carry_death_boxes_to_new_level();

}  // namespace mv
