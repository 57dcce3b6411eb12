/*
 * Points the hooks of the online session and the pause menu at the title, the loading screen and
 * the run. open_online installs them before it shows the setup screen, so they are set by the time
 * it appears.
 */
#include "app/online_wiring.h"

#include "app/run_flow.h"
#include "app/title.h"
#include "core/log.h"
#include "core/run.h"
#include "net/guest_sync.h"
#include "net/session.h"
#include "ui/pause_menu.h"

namespace mv {

void install_online_hooks() {
    online_hooks.show_title = [] { show_title(); };
    online_hooks.clear_title = [] { clear_screen(); };
    online_hooks.launch_run = [] {
        guest_reset();
        show_loading([] {
            start_game(online.cls);
            msg("Online-Runde gestartet \u2014 mit " + online.peer + "!", "yellow");
        });
    };
    online_hooks.play_message = guest_receive;
    online_hooks.start_depth = [](int depth) {
        // The depth is stored first because start_level takes no argument.
        run.depth = depth;
        start_level();
    };
    menu_hooks.is_room_host = [] { return online_is_room_host(); };
    menu_hooks.online_kick = [] { online_kick(); };
    menu_hooks.online_endroom = [] { online_endroom(); };
}

void open_online() {
    install_online_hooks();
    show_online_setup();
}

}  // namespace mv
