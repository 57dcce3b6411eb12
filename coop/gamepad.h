#pragma once
// The gamepad state the second player reads each frame.
#include <set>

namespace mv {

struct Pad {
    bool connected = false;
    std::set<int> pressed;  // buttons pressed since the last frame
};
extern Pad PAD;

void pad_init();
void pad_update(double dt);

}  // namespace mv
