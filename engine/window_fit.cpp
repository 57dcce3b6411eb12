/*
 * One factor scales both sides, and half the leftover space becomes the offset.
 */
#include "engine/window_fit.h"

#include <algorithm>

namespace engine {

WindowRect fit_window(int want_w, int want_h, WindowRect usable) {
    WindowRect r{0, 0, std::max(1, want_w), std::max(1, want_h)};
    if (usable.w > 0 && usable.h > 0) {
        // Fitting 1600x800 into 800x600 gives 0.5, so 800x400; the 1.0 prevents enlarging.
        const double scale = std::min({1.0, double(usable.w) / r.w, double(usable.h) / r.h});
        r.w = std::max(1, int(r.w * scale));
        r.h = std::max(1, int(r.h * scale));
    }
    r.x = usable.x + (usable.w - r.w) / 2;
    r.y = usable.y + (usable.h - r.h) / 2;
    return r;
}

}  // namespace engine
