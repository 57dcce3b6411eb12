#pragma once
// The framed dark window the talking panels share (the prisoner's dialogue, the trader's shop),
// and the plain line of text every screen puts on its parts.
#include <string>

#include <glm/glm.hpp>

#include "engine/overlay.h"

namespace mv {

struct FramedPanel {
    engine::Ui root, frame, bg;
};
// A root in front of the HUD holding a frame of `frame_size` and its dark background, 0.02
// smaller, inside it.
FramedPanel make_framed_panel(glm::vec2 frame_size);
// A line of text under `parent`, centred at `pos`.
engine::Ui panel_text(engine::Ui parent, const std::string& s, glm::vec2 pos, float scale, const std::string& hex);

}  // namespace mv
