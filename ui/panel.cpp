/*
 * Builds the shared window and text line out of overlay elements and hands the handles back,
 * keeping no state of its own.
 */
#include "ui/panel.h"

#include "core/color.h"

namespace mv {

using namespace engine;

FramedPanel make_framed_panel(glm::vec2 frame_size) {
    FramedPanel p;
    p.root = ui_create(UiKind::node);
    ui_set_depth(p.root, -0.15f);
    p.frame = ui_create(UiKind::quad, p.root);
    ui_set_size(p.frame, frame_size);
    ui_set_color(p.frame, C("#6b5a34"));
    ui_set_depth(p.frame, 0.02f);
    p.bg = ui_create(UiKind::quad, p.root);
    // Taking 0.02 off the whole size leaves a border of 0.01 on each side; the lower depth puts
    // the background before the frame.
    ui_set_size(p.bg, frame_size - glm::vec2(0.02f));
    ui_set_color(p.bg, C("#141009", 0.98f));
    ui_set_depth(p.bg, 0.01f);
    return p;
}

Ui panel_text(Ui parent, const std::string& s, glm::vec2 pos, float scale, const std::string& hex) {
    Ui t = ui_create(UiKind::text, parent);
    ui_set_text(t, s);
    ui_set_pos(t, pos);
    ui_set_text_scale(t, scale);
    ui_set_color(t, C(hex));
    return t;
}

}  // namespace mv
