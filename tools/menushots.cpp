// Saves a picture of every menu screen: title, class selection, loading and both end screens;
// of play: a fresh run's HUD, the tutorial (and its instruction over the open inventory), a hurt
// and nearly dead player, the inventory screen open, the HUD in a 700 x 800 window, a prisoner's
// dialogue, the trader's shop, the pause menu, each tab of the settings and a value stepped back,
// and the boss level with its bar; the local co-op wizard's three steps and a co-op run split in
// two views; of the bestiary (a locked and an unlocked page); of the controls page (also in a
// 700 x 800 window); and of the online screens, from a
// real session against a lobby started on loopback for the purpose.
// Usage: menushots OUTDIR   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/coop_wizard.h"
#include "app/frame.h"
#include "app/online_wiring.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/tables.h"
#include "app/title.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "coop/p2_ui.h"
#include "combat/damage.h"
#include "items/deathbox.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/app.h"
#include "engine/input.h"
#include "lobby/console.h"
#include "lobby/service.h"
#include "net/session.h"
#include "tools/tool_game.h"
#include "ui/bestiary.h"
#include "ui/controls_page.h"
#include "ui/hud.h"
#include "ui/inventory.h"
#include "ui/menus.h"
#include "ui/pause_menu.h"
#include "ui/settings_menu.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

// The value button in the row labelled `label` on the settings tab shown.
engine::Ui value_button(const std::string& label) {
    bool next = false;
    for (engine::Ui u : settings_screen.settings_widgets) {
        if (next && engine::ui_kind(u) == engine::UiKind::button) return u;
        next = engine::ui_kind(u) == engine::UiKind::text && engine::ui_text(u) == label;
    }
    return {};
}

// Frames until `done` holds; false after twenty seconds of waiting.
bool frames_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine::app_step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Another player on the lobby, speaking its protocol directly.
struct Other {
    NetClient net;
    std::vector<Json> got;
    Json wait(const std::string& t) {
        Json found;
        frames_until([&] {
            for (auto& m : net.poll()) {
                auto it = m.find("t");
                if (found.is_null() && it != m.end() && *it == t) found = m;
                got.push_back(std::move(m));
            }
            return !found.is_null();
        });
        return found;
    }
};

// Registers, befriends, chats and invites its way through every online screen. The lobby keeps
// its data, and the session its login, in a temporary folder, so the player's own stay as they are.
bool online_shots(const std::function<bool(const char*)>& shot) {
    namespace fs = std::filesystem;
    fs::path tmp = fs::temp_directory_path() / ("morvath_menushots_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp, ec);
    lobby_quiet(true);
    LobbyService svc;
    LobbyConfig cfg;
    cfg.data_dir = (tmp / "lobby").string();
    cfg.bind = "127.0.0.1";
    cfg.port = 0;
    cfg.cost = fastest_cost();
    cfg.servers.fixed = {"ws://127.0.0.1:9/menushots"};  // the run is never started here
    cfg.servers.secret = "menushots";
    std::string err;
    if (!start_service(svc, cfg, err)) {
        std::fprintf(stderr, "menushots: lobby: %s\n", err.c_str());
        return false;
    }
    std::atomic<bool> stop{false};
    std::thread lobby_thread([&] { serve(svc, stop); });
    std::string url = "ws://127.0.0.1:" + std::to_string(svc.port);
    bool ok = true;
    auto need = [&](bool cond, const char* what) {
        if (!cond) std::fprintf(stderr, "menushots: online: %s\n", what);
        ok &= cond;
        return cond;
    };

    online.urls = {url};
    online.login_path = (tmp / "login.json").string();
    show_title();
    open_online();
    frames_until([] { return online.client && online.client->status() == "connected"; });
    ok &= shot("online_setup");
    online_switch_mode();
    engine::ui_set_text(online.nickfield, "Anka");
    engine::ui_set_text(online.emailfield, "anka@example.org");
    engine::ui_set_text(online.pwfield, "geheim1");
    engine::ui_set_text(online.pw2field, "geheim1");
    engine::app_step(1.0f / 60.0f);
    ok &= shot("online_login");
    online_submit_auth();
    if (need(frames_until([] { return online.phase == "lobby"; }), "no login")) {
        auto sign_up = [&](Other& o, const char* nick) {
            o.net.connect(url);
            o.net.send({{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", std::string(nick) + "@example.org"}});
            o.wait("logged_in");
        };
        Other bodo, cleo;
        sign_up(bodo, "Bodo");
        sign_up(cleo, "Cleo");
        bodo.net.send({{"t", "add_friend"}, {"nick", "Anka"}});
        need(frames_until([] { return !online.requests.empty(); }), "no request");
        online_respond(online.requests[0].uid, true);
        need(frames_until([] { return !online.friends.empty() && online.requests.empty(); }), "no friend");
        std::int64_t anka = 0;
        while (anka == 0) {
            Json f = bodo.wait("friends");
            if (f.is_null()) break;
            for (const auto& e : f["friends"])
                if (e["nick"] == "Anka") anka = e["uid"];
        }
        cleo.net.send({{"t", "add_friend"}, {"nick", "Anka"}});
        bodo.net.send({{"t", "chat_send"}, {"to", anka}, {"body", "Hey Anka, heute Abend in die Gruft?"}});
        bodo.net.send({{"t", "chat_send"}, {"to", anka}, {"body", "Ich nehme den Magier."}});
        bodo.net.send({{"t", "invite"}, {"nick", "Anka"}});
        need(frames_until([] {
            return !online.requests.empty() && !online.invites_in.empty() && !online.unread.empty() &&
                   online.unread.begin()->second == 2;
        }), "no request, invitation or unread chat");
        engine::inject_mouse_move({0.0f, 0.0f});
        engine::app_step(1.0f / 60.0f);
        ok &= shot("online_lobby");

        online_open_chat(online.friends[0].uid, online.friends[0].nick);
        need(frames_until([] { return online.chat_msgs.size() == 2; }), "no chat history");
        engine::ui_set_text(online.chatfield, "Klar! Ich bringe Fackeln mit.");
        online_chat_send();
        need(frames_until([] { return online.chat_msgs.size() == 3; }), "no own chat message");
        engine::ui_set_text(online.chatfield, "Treffpunkt am Eingang");
        engine::app_step(1.0f / 60.0f);
        ok &= shot("online_chat");

        online_enter("code");
        online_create_code();
        need(frames_until([] { return online.code.size() == 4; }), "no room code");
        engine::app_step(1.0f / 60.0f);
        ok &= shot("online_code");

        online_enter("lobby");
        online_accept_invite(0);
        need(frames_until([] { return online.phase == "countdown"; }), "no match");
        engine::app_step(1.0f / 60.0f);
        ok &= shot("online_countdown");
    }
    online_shut();
    stop = true;
    lobby_thread.join();
    fs::remove_all(tmp, ec);
    return ok;
}

void click_at(glm::vec2 at) {
    engine::inject_mouse_move(at);
    engine::inject_mouse_button(1, true);
    engine::inject_mouse_button(1, false);
}

// The second player a few steps ahead of the first, both turned a little toward each other, in
// the first direction from the entrance with room and a clear view.
void face_each_other(double gap) {
    Player& p2 = *p2_seat().P;
    for (int deg = 0; deg < 360; deg += 15) {
        const double yr = glm::radians(static_cast<double>(deg));
        const double x = P().x + std::sin(yr) * gap, z = P().z + std::cos(yr) * gap;
        if (collides(x, z, 0.8) || !has_los(P().x, P().z, x, z)) continue;
        p2.x = x;
        p2.z = z;
        p1.yaw = deg + 12.0;
        p2_seat().yaw = deg + 180.0 - 12.0;
        p1.pitch = p2_seat().pitch = 6.0;
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: menushots OUTDIR\n");
        return 2;
    }
    std::error_code ec;
    // Absolute before the data folder becomes the working directory.
    std::string out = std::filesystem::absolute(argv[1], ec).string();
    if (!ec) std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "menushots: cannot create %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    engine::AppConfig cfg;
    if (!start_tool_game("menushots", cfg)) return 1;
    auto shot = [&](const char* name) {
        std::string path = out + "/" + name + ".png";
        if (!engine::draw_and_save(path)) {
            std::fprintf(stderr, "menushots: could not save %s\n", path.c_str());
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    };
    bool ok = true;
    show_title();
    // Hover the first menu button so its highlight shows.
    engine::inject_mouse_move({0.0f, 0.145f});
    ok &= shot("title");
    show_class_select();
    engine::inject_mouse_move({0.0f, 0.0f});
    ok &= shot("class_select");
    show_loading([] {});
    update_loading(0.8);
    ok &= shot("loading");
    hide_screens();
    p1.P = new_player("krieger");
    run.stats.start = engine::wall_time() - 425;
    game.state = State::play;
    game_over("Hunger");
    ok &= shot("dead");
    game.state = State::play;
    victory();
    ok &= shot("win");
    // The tutorial's first room (a tool's run begins on level 1, so it is started by hand).
    start_game("krieger");
    start_tutorial();
    for (int i = 0; i < 10; ++i) engine::app_step(1.0f / 60.0f);
    ok &= shot("tutorial");
    // The step that sends the player into the inventory: its text stands above the open panel.
    P().inv.emplace_back("htrank", 1);
    tutorial.tut_step = 3;
    tutorial.text = TUT_STEPS[3] + TUT_HINT;
    toggle_inv(true);
    engine::app_step(1.0f / 60.0f);
    ok &= shot("tutorial_inventory");
    toggle_inv(false);
    // A run as the player sees it: walk a little, turn with the mouse.
    start_game("schurke");
    set_mouse_locked(true);
    engine::set_key_held("w", true);
    for (int i = 0; i < 40; ++i) {
        if (i > 20) engine::inject_look({12.0f, 2.0f});
        engine::app_step(1.0f / 60.0f);
    }
    engine::set_key_held("w", false);
    ok &= shot("play");

    // Hit hard, poisoned and burning: the flash, the pulse and both status icons.
    P().hp = P().maxhp / 5;
    P().poison_t = 4.2;
    P().burn_t = 2.3;
    show_hurt_fx("#aa0000", 0.4);
    // The blow came from behind on the left: the mark at the screen's edge points there.
    show_hurt_mark(P().x - 3.0 * std::cos(glm::radians(p1.yaw)) - 2.0 * std::sin(glm::radians(p1.yaw)),
                   P().z + 3.0 * std::sin(glm::radians(p1.yaw)) - 2.0 * std::cos(glm::radians(p1.yaw)));
    engine::app_step(1.0f / 60.0f);
    ok &= shot("play_hurt");
    P().hp = P().maxhp;
    P().poison_t = P().burn_t = 0.0;
    clear_screen_fx();

    // The inventory with a few weapons and items, one of them on the hotbar.
    P().weapons.push_back({"schwert", 3});
    P().weapons.push_back({"bogen", 2});
    P().shield = TierInst{2};
    for (auto [key, n] : {std::pair<const char*, int>{"htrank", 2}, {"apfel", 3}, {"pfeil", 14}, {"kopf", 1}, {"nova", 1}})
        P().inv.emplace_back(key, n);
    P().hotbar[2] = "htrank";
    rebuild_hotbar();
    toggle_inv(true);
    engine::app_step(1.0f / 60.0f);
    engine::inject_mouse_move({-0.195f, 0.07f});  // over the sword: its tooltip
    for (int i = 0; i < 8; ++i) engine::app_step(0.1f);
    ok &= shot("inventory");
    toggle_inv(false);

    // A window narrower than it is tall: the HUD shrinks toward its corners and nothing overlaps.
    msg("Skelett trifft dich! (-6 LP)", "red");
    msg("Du hast Heiltrank aufgehoben.", "light_gray");
    engine::set_windowed(700, 800, 80, 80);
    for (int i = 0; i < 3; ++i) engine::app_step(1.0f / 60.0f);
    ok &= shot("narrow");
    engine::set_windowed(1280, 800, 80, 80);
    engine::app_step(1.0f / 60.0f);

    // A prisoner's answer long enough to need its lines broken, then the trader's shop.
    if (Monster* m = spawn_monster("mensch", P().x + 2.0, P().z)) {
        m->joined = false;
        m->sitting = true;
        open_dialog(*m, "P1");
        _dlg_choose("jaeger");
        engine::inject_mouse_move({0.0f, 0.0f});
        engine::app_step(1.0f / 60.0f);
        ok &= shot("dialogue");
        close_dialog();
    }
    P().gold = 87;
    open_shop("P1");
    engine::inject_mouse_move({-0.21f, 0.05f});
    engine::app_step(1.0f / 60.0f);
    ok &= shot("shop");
    close_shop();

    open_pause();
    engine::inject_mouse_move({0.0f, 0.05f});
    ok &= shot("pause");
    open_settings(SettingsReturn::pause);
    engine::inject_mouse_move({0.24f, 0.24f});
    for (int tab = 0; tab < static_cast<int>(SETTING_TABS.size()); ++tab) {
        _set_settings_tab(tab);
        ok &= shot(("settings_" + std::to_string(tab + 1)).c_str());
    }
    // A click on the left half of the field of view's value steps it back; the right half steps it
    // forward again, so the data folder's settings end as they began.
    _set_settings_tab(0);
    if (engine::Ui fov = value_button("Sichtfeld")) {
        const glm::vec4 b = engine::ui_bounds(fov);
        click_at({b.x + (b.z - b.x) * 0.2f, (b.y + b.w) / 2.0f});
        ok &= shot("settings_back");
        click_at({b.x + (b.z - b.x) * 0.8f, (b.y + b.w) / 2.0f});
    }
    close_settings();
    resume_game();

    // The boss level, the boss wounded.
    run.depth = MAX_DEPTH - 1;
    descend();
    for (int i = 0; i < 60; ++i) engine::app_step(1.0f / 60.0f);
    if (Monster* b = boss()) b->hp = b->maxhp * 2 / 3;
    set_mouse_locked(true);
    engine::app_step(1.0f / 60.0f);
    ok &= shot("boss");

    // Local co-op: the wizard's three steps, then both players facing each other across a room,
    // each in its own half.
    show_title();
    show_mp_setup();
    ok &= shot("coop_wizard_1");
    mp_wiz_goto(1);
    ok &= shot("coop_wizard_2");
    mp_pick_p1("schurke");
    mp_pick_p2("magier");
    ok &= shot("coop_wizard_3");
    end_coop_wizard();
    start_game("schurke");
    enable_coop("magier");
    face_each_other(4.0);
    for (int i = 0; i < 20; ++i) engine::app_step(1.0f / 60.0f);
    ok &= shot("coop");

    // The second player's list and wheel over its half, then the first player fallen as a ghost
    // beside its box, which the second player is offered to pick up.
    {
        Player& p2 = *p2_seat().P;
        p2.weapons.push_back({"axt", 2});
        p2.shield = TierInst{1};
        p2.armor.helm = TierInst{2};
        p2.inv = {{"htrank", 2}, {"mtrank", 1}, {"brot", 3}, {"apfel", 2}, {"pfeil", 12}, {"nova", 1}};
        toggle_p2_inv(true);
        p2_ui.inv.sel = 4;
        rebuild_p2_inv();
        for (int i = 0; i < 4; ++i) engine::app_step(1.0f / 60.0f);
        ok &= shot("coop_p2_inventory");
        toggle_p2_inv(false);
        p2_rad_open();
        PAD.lx = 0.7f;
        PAD.ly = 0.7f;
        p2_rad_update();
        for (int i = 0; i < 4; ++i) engine::app_step(1.0f / 60.0f);
        ok &= shot("coop_radial");
        p2_rad_close();
        PAD = Pad{};

        damage_player(p1, 999, "Gnoll");
        for (int i = 0; i < 20; ++i) engine::app_step(1.0f / 60.0f);
        ok &= shot("coop_ghost");
        if (!death_boxes.list.empty()) {
            const DeathBox& box = death_boxes.list.front();
            p2.x = box.x + 2.0;
            p2.z = box.z + 0.4;
            p2_seat().yaw = glm::degrees(std::atan2(box.x - p2.x, box.z - p2.z));
            p2_seat().pitch = 22.0;
        }
        for (int i = 0; i < 10; ++i) engine::app_step(1.0f / 60.0f);
        ok &= shot("death_box");
    }

    // A page as it looks once the kind was met, without touching the data folder's own file.
    show_title();
    show_bestiary();
    bestiary_nav(6);
    ok &= shot("bestiary_locked");
    bestiary.seen_monsters.insert("ghul");
    bestiary_render();
    update_bestiary(0.6);
    engine::inject_mouse_move({0.0f, -0.44f});
    ok &= shot("bestiary");
    close_bestiary();

    // The controls page, in the default window and in a narrow one.
    show_controls(nullptr);
    engine::app_step(1.0f / 60.0f);
    ok &= shot("controls");
    engine::set_windowed(700, 800, 80, 80);
    show_controls(nullptr);  // laid out anew for the narrow window
    for (int i = 0; i < 3; ++i) engine::app_step(1.0f / 60.0f);
    ok &= shot("controls_narrow");
    engine::set_windowed(1280, 800, 80, 80);
    hide_controls();
    engine::app_step(1.0f / 60.0f);

    ok &= online_shots(shot);
    engine::app_shutdown();
    return ok ? 0 : 1;
}
