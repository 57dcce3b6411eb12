#pragma once
// The online session's ties to the program: the title, the loading screen and the run, and the
// pause menu's host buttons.
namespace mv {

void install_online_hooks();
// The title's online button.
void open_online();

}  // namespace mv
