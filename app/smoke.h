#pragma once
// The headless self-run behind --smoke: a plain list of steps that drive the real game through
// the engine's injected keys and fixed-dt frames, each printing one progress line.
#include <functional>
#include <string>
#include <vector>

namespace mv {

struct SmokeStep {
    std::string name;
    std::function<bool()> run;  // false fails the self-run
};

std::vector<SmokeStep> smoke_script();
// Runs every step in order; returns the process exit status.
int run_smoke();
// Advances the game by `seconds` of frames at 60 per second.
void smoke_frames(double seconds);

}  // namespace mv
