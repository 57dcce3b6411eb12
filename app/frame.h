#pragma once
// The two entry points the engine calls: update once per frame, input once per key or mouse event.
#include <string>

namespace mv {

void update(double dt);
void input(const std::string& key);
void save_game_screenshot();
void process_pending_screenshot();
// Where F12 pictures go: "screenshots/morvath_{ms}.png" in the data folder.
std::string screenshot_path(long long epoch_ms);

}  // namespace mv
