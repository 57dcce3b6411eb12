#pragma once
// Title, class selection, loading and end screens, drawn on the overlay over a dark background.
#include <functional>
#include <string>
#include <vector>

#include "engine/overlay.h"

namespace mv {

extern const std::vector<std::string> LOAD_TIPS;

struct Screens {
    engine::Ui root, bg;                     // the current menu screen
    std::vector<engine::Ui> screen_texts;    // destroyed whenever the screen changes
    std::vector<engine::Ui> class_buttons;
    engine::Ui load_root, load_bg, load_title, load_tip, load_bar;
    std::function<void()> load_next;         // called once when the bar is full
    double load_t = 0.0, load_dur = 1.6;
    bool loading = false;
    bool on_title = false;
    engine::Ui version_e;  // the title's version label in the bottom-right corner
};
extern Screens screens;

void build_screens();
// After the window changed shape: the backgrounds fill it again and the version label goes back
// to its corner.
void relayout_screens();
// The window changed size: the HUD, the log and the menus are placed for the new shape.
void on_window_resized();
void clear_screen();
void show_screen(const std::string& body, const std::string& hexcol = "#cfc09a", bool restart = false);
engine::Ui _menu_btn(const std::string& text, float y, std::function<void()> fn, float w = 0.42f,
                     const std::string& col = "#241c10");
engine::Ui _class_card(const std::string& key, float x, float y, std::function<void()> on_click, bool sel = false);
std::string class_card_label(const std::string& key);
void show_title();
bool title_showing();
void hide_screens();
void show_class_select();
void start_single(const std::string& key);
void show_loading(std::function<void()> next_fn, double dur = 1.6);
void update_loading(double dt);
void update_menu(double dt);

}  // namespace mv
