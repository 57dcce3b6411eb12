// autoplay SEED CLASS [--coop CLASS2] [--levels N] [--god] [--frames MAX] [--record FILE]
//
// Plays a whole run headless through the real frame loop at a fixed 1/60 s step, with the bot
// at the first player's input record. One line per level as it ends, then the result:
//   level D seconds S kills K hp H/M [p2_kills K2 p2_hp H2/M2]
//   panel_actions N
//   result R depth D frames F step_mean_ms A step_p99_ms B step_max_ms C digest X
// R is victory (the boss fell, or the last level asked for with --levels was left behind), death
// or timeout (MAX frames played). A step is the world's part of one play frame: creatures, shots,
// fires, shockwaves, items, the trial, debris, effects and the HUD's data; drawing is not in it.
// The same arguments give the same lines, the timings aside. X is the world's digest at the end,
// the one `morvath --replay` prints for the recording that --record writes.
//
// --coop: a second player of CLASS2 joins at the start, played by a second bot through the
// gamepad's record, as a pad in the second player's hands would be; the level lines then carry its
// kills and life.
// --god: the players take no damage, so a run can reach the boss whatever the balance.
// A death names its cause on standard error ("killed by ...").
// N counts the bot's clicks in panels (items onto the hotbar, purchases), which reach the game's
// input, and its recording, as a player's clicks do.
//
// --online URL --name NAME --password PW (--host | --join CODE): the bot meets its partner the
// way players do. It registers NAME at the lobby at URL (or logs in when the name is taken),
// then asks for a room code and prints "room CODE" (--host) or joins with CODE, goes through the
// countdown and plays the run as the guest it is, in real time. SEED plays no part then: the
// server chooses the run's seed. Before the last line it prints
//   net_sent_bytes_per_s X net_recv_bytes_per_s Y
// and as each level begins "layout D H", a hash of where its furniture stands.
// (the connection's bytes as they crossed the wire, after compression, averaged over the run).
// R is then victory (the server moved past the last level asked for, or the boss fell), death,
// ended (the server ended the run) or timeout.
// A lobby that asks for a mailed code before the account counts ends the bot at once with a
// line on standard error and exit status 2.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <thread>
#include <filesystem>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/replay.h"
#include "app/run_watch.h"
#include "base/clock.h"
#include "base/random.h"
#include "combat/attacks.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "core/settings.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/world.h"
#include "engine/gamepad.h"
#include "app/online_wiring.h"
#include "net/guest_sync.h"
#include "net/online.h"
#include "net/session.h"
#include "tools/bot.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"

namespace {

constexpr double STEP = 1.0 / 60.0;

int usage(const char* why) {
    std::fprintf(stderr, "autoplay: %s\nusage: autoplay SEED CLASS [--coop CLASS2] [--levels N] [--god] [--frames MAX] [--record FILE]\n"
                         "       autoplay SEED CLASS --online URL --name NAME --password PW (--host | --join CODE) [--levels N] [--god] [--frames MAX]\n"
                         "  CLASS, CLASS2: krieger, schurke or magier; N: 1..10 (10); MAX: frames (216000, an hour)\n", why);
    return 2;
}

bot::Bot the_bot;
long long panel_actions = 0;  // the bot's clicks in the inventory and the shop

// The bot's keys and panel clicks reach the game's input before the frame, as a player's do.
void press_bot_keys() {
    bot::tend_panels(the_bot);
    for (const std::string& key : std::exchange(the_bot.keys, {})) {
        panel_actions += mv::is_panel_action(key);
        mv::input(key);
    }
}
bot::Bot second_bot;

// What the second bot wants, as a pad's sticks and buttons would say it; the game then reads
// the pad as it reads a real one. The fifth hotbar slot is out of the pad's reach.
void fill_pad(const mv::PlayerInput& want, double dt) {
    using namespace mv;
    Pad pad;
    pad.ok = true;
    pad.lx = engine::pad_dead_zone(static_cast<float>(want.side));
    pad.ly = engine::pad_dead_zone(static_cast<float>(-want.fwd));
    const double turn = 150.0 * SETTINGS.sens * dt;
    pad.rx = engine::pad_dead_zone(static_cast<float>(std::clamp(want.look_yaw / turn, -1.0, 1.0)));
    const double tilt = turn * 0.7 * (SETTINGS.p2invert ? -1.0 : 1.0);
    pad.ry = engine::pad_dead_zone(static_cast<float>(std::clamp(want.look_pitch / tilt, -1.0, 1.0)));
    if (want.sprint) pad.held.insert(PAD_BTN.l3);
    if (want.jump) pad.pressed.insert(PAD_BTN.kreuz);
    if (want.interact) pad.pressed.insert(PAD_BTN.viereck);
    if (want.cycle_weapon) pad.pressed.insert(PAD_BTN.dreieck);
    if (want.marker) pad.pressed.insert(PAD_BTN.r3);
    // R2 is a trigger: a swing needs it let go in between, a drawn bow needs it held until the shot.
    const bool r2_was = PAD.r2 > TRIGGER_ON;
    const bool drawing = p2_exists() && p2_seat().attack.bow_draw >= 0;
    bool r2 = false;
    if (want.attack && !want.attack_release) r2 = bow_in_hand(p2_seat()) || !r2_was;
    else if (!want.attack_release) r2 = drawing && r2_was;
    pad.r2 = r2 ? 1.0f : -1.0f;
    const bool l2_was = PAD.l2 > TRIGGER_ON;
    pad.l2 = (want.block || (l2_was && !want.block_release)) ? 1.0f : -1.0f;
    if (want.cast) pad.pressed.insert(PAD_BTN.r1);
    if (want.cycle_arrow) pad.pressed.insert(PAD_BTN.kreis);
    // The d-pad reaches the first four hotbar slots: up, right, down, left.
    const int dpad[4] = {PAD_BTN.dpo, PAD_BTN.dpr, PAD_BTN.dpu, PAD_BTN.dpl};
    if (want.hotbar >= 0 && want.hotbar < 4) pad.pressed.insert(dpad[want.hotbar]);
    pad.r2p = PAD.r2p;
    PAD = pad;
}

struct OnlineArgs {
    std::string url, name, password, join;
    bool host = false;
};

// The login form filled and sent as a player would: the screen is drawn for the mode first, so
// its fields exist.
void submit_auth(const OnlineArgs& a, bool registering) {
    using namespace mv;
    online.authmode = registering ? "register" : "login";
    online.err.clear();
    online_render();
    engine::ui_set_text(online.nickfield, a.name);
    if (registering) engine::ui_set_text(online.emailfield, a.name + "@example.org");
    engine::ui_set_text(online.pwfield, a.password);
    if (registering) engine::ui_set_text(online.pw2field, a.password);
    online_submit_auth();
}

// Takes the session from the login to the run's start, one step per frame. False when it
// cannot go on (the message is on standard error).
struct Meeting {
    int auth_tries = 0;
    bool code_asked = false, code_printed = false, join_sent = false;
    double auth_wait = 0.0;
    int exit_status = 1;  // when step() says it cannot go on

    bool step(const OnlineArgs& a, double dt) {
        using namespace mv;
        if (online.phase == "verify") {
            // A bot reads no mail: waiting for the code would wait for ever.
            std::fprintf(stderr,
                         "autoplay: the lobby asks for the code it mailed to %s@example.org; a bot cannot read mail "
                         "(run the lobby without MORVATH_SMTP_URL and MORVATH_MAIL_DIR, or use an account that "
                         "is confirmed already)\n",
                         a.name.c_str());
            exit_status = 2;
            return false;
        }
        if (online.phase == "auth") {
            if (!online.client || online.client->status() != "connected") return true;
            auth_wait += dt;
            if (auth_tries == 0 || (!online.err.empty() && auth_tries == 1) || (auth_wait > 5.0 && auth_tries < 3)) {
                // A name taken already is logged in instead.
                if (auth_tries >= 1 && !online.err.empty())
                    std::fprintf(stderr, "autoplay: %s\n", online.err.c_str());
                submit_auth(a, auth_tries == 0);
                ++auth_tries;
                auth_wait = 0.0;
            } else if (!online.err.empty() && auth_tries >= 2) {
                std::fprintf(stderr, "autoplay: login failed: %s\n", online.err.c_str());
                return false;
            }
            return true;
        }
        if (online.phase == "lobby" && a.host && !code_asked) {
            code_asked = true;
            online_create_code();
        }
        if (online.phase == "code" && a.host && !online.code.empty() && !code_printed) {
            code_printed = true;
            std::printf("room %s\n", online.code.c_str());
            std::fflush(stdout);
        }
        if (online.phase == "lobby" && !a.host && !join_sent) {
            online_enter("code");
            if (!engine::ui_alive(online.codefield)) return true;
            engine::ui_set_text(online.codefield, a.join);
            online_join_code();
            join_sent = true;
        }
        return true;
    }
};

// The level's furniture places in list order, hashed: both guests build each level from the
// shared seed, so the two bots of one run must print the same value for every depth.
uint64_t layout_hash() {
    using namespace mv;
    uint64_t h = 1469598103934665603ull;
    auto add = [&](double v) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof v; ++i) h = (h ^ c[i]) * 1099511628211ull;
    };
    for (const std::vector<Door>* list : {&furniture.doors, &furniture.gates}) {
        add(static_cast<double>(list->size()));
        for (const Door& d : *list) add(d.x), add(d.z);
    }
    for (const Lever& l : furniture.levers) add(l.x), add(l.z);
    for (const Chest& c : furniture.chests) add(c.x), add(c.z);
    for (const RatHole& r : furniture.ratholes) add(r.x), add(r.z);
    for (const Shrine& r : furniture.shrines) add(r.x), add(r.z);
    add(level.entrance.x);
    add(level.entrance.z);
    return h;
}

void print_layout() {
    std::printf("layout %d %016" PRIx64 "\n", mv::run.depth, layout_hash());
    std::fflush(stdout);
}

int play_online(const std::string& cls, const OnlineArgs& a, int levels, uint64_t max_frames) {
    using namespace mv;
    install_online_hooks();
    online.cls = cls;
    online.urls = {a.url};
    show_online_setup();
    set_input_driver([](PlayerInput& in, double dt) { bot::drive(the_bot, in, dt); });

    std::vector<double> steps;
    RunWatch watch;
    watch.levels = levels;
    Meeting meeting;
    const char* result = "timeout";
    bool playing = false;
    int last_depth = 0;
    double net_seconds = 0.0;
    uint64_t sent = 0, received = 0;
    long long frames = 0;
    auto next = std::chrono::steady_clock::now();
    // The server keeps real time and checks every step against it: the bot plays at 60 frames
    // a second of the wall clock, not as fast as it can.
    for (; frames < static_cast<long long>(max_frames); ++frames) {
        next += std::chrono::microseconds(static_cast<long long>(STEP * 1e6));
        std::this_thread::sleep_until(next);
        if (!playing && !meeting.step(a, STEP)) return meeting.exit_status;
        press_bot_keys();
        game.step_s = -1.0;
        engine::app_step(static_cast<float>(STEP));
        skip_wall(STEP);
        if (online.client) {
            sent = std::max(sent, online.client->wire_sent());
            received = std::max(received, online.client->wire_received());
        }
        const bool in_run = online.phase == "play" && run_exists();
        if (!playing && in_run && in_state(State::play)) {
            playing = true;
            last_depth = run.depth;
            print_layout();
        }
        if (!playing) continue;
        net_seconds += STEP;
        if (game.step_s >= 0) steps.push_back(game.step_s * 1000.0);
        if (!in_run) {
            // The run ended: the server's word, or this player's death.
            if (online.last_end == "sieg") result = "victory";
            else if (online.pending_stats && online.pending_stats->died) result = "death";
            else if (guest_sync.pending_depth && *guest_sync.pending_depth > levels) result = "victory";
            else result = "ended";
            break;
        }
        if (run.depth != last_depth) {
            watch.print_level();
            last_depth = run.depth;
            if (run.depth > levels) {
                result = "victory";
                break;
            }
            print_layout();
        }
        watch.after_frame(State::play, STEP);
    }
    if (std::string(result) != "victory" || run.depth <= levels) watch.print_last_level();
    const double secs = std::max(net_seconds, STEP);
    std::printf("net_sent_bytes_per_s %.0f net_recv_bytes_per_s %.0f\n", static_cast<double>(sent) / secs,
                static_cast<double>(received) / secs);
    double mean = 0, p99 = 0, mx = 0;
    if (!steps.empty()) {
        for (double v : steps) mean += v;
        mean /= static_cast<double>(steps.size());
        std::vector<double> sorted = steps;
        std::sort(sorted.begin(), sorted.end());
        p99 = sorted[std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * 0.99))];
        mx = sorted.back();
    }
    std::printf("result %s depth %d frames %lld step_mean_ms %.3f step_p99_ms %.3f step_max_ms %.3f digest %016" PRIx64 "\n",
                result, std::min(watch.depth, levels), frames, mean, p99, mx, world_digest());
    std::fflush(stdout);
    set_input_driver(nullptr);
    online_close();
    engine::app_shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    if (argc < 3) return usage("SEED and CLASS are needed");
    uint64_t seed_v = 0;
    if (!parse_u64(argv[1], seed_v)) return usage("SEED must be a non-negative whole number");
    std::string cls = argv[2];
    bool known = std::any_of(CLASSES.begin(), CLASSES.end(), [&](const ClassDef& c) { return c.key == cls; });
    if (!known) return usage(("unknown class '" + cls + "'").c_str());
    uint64_t levels = MAX_DEPTH, max_frames = 216000;
    std::string record, cls2;
    OnlineArgs online_args;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--online" && i + 1 < argc) {
            online_args.url = argv[++i];
        } else if (a == "--name" && i + 1 < argc) {
            online_args.name = argv[++i];
        } else if (a == "--password" && i + 1 < argc) {
            online_args.password = argv[++i];
        } else if (a == "--host") {
            online_args.host = true;
        } else if (a == "--join" && i + 1 < argc) {
            online_args.join = argv[++i];
        } else if (a == "--coop" && i + 1 < argc) {
            cls2 = argv[++i];
            if (std::none_of(CLASSES.begin(), CLASSES.end(), [&](const ClassDef& c) { return c.key == cls2; }))
                return usage(("unknown class '" + cls2 + "'").c_str());
        } else if (a == "--god") {
            startup.GOD = true;
        } else if (a == "--levels" && i + 1 < argc) {
            if (!parse_u64(argv[++i], levels) || levels < 1 || levels > static_cast<uint64_t>(MAX_DEPTH))
                return usage("--levels takes 1 to 10");
        } else if (a == "--record" && i + 1 < argc) {
            record = argv[++i];
            // Relative to where the tool was started, before the data folder becomes the working one.
            record = std::filesystem::absolute(record).string();
        } else if (a == "--frames" && i + 1 < argc) {
            if (!parse_u64(argv[++i], max_frames) || max_frames < 1) return usage("--frames takes a positive number");
        } else {
            return usage(("unknown argument '" + a + "'").c_str());
        }
    }

    const bool online_run = !online_args.url.empty();
    if (online_run) {
        if (online_args.name.empty() || online_args.password.empty()) return usage("--online needs --name and --password");
        if (online_args.host == !online_args.join.empty()) return usage("--online needs one of --host and --join CODE");
        if (!cls2.empty() || !record.empty()) return usage("--online plays alone and records nothing");
    }

    startup.HEADLESS = true;
    hold_wall();
    engine::AppConfig cfg;
    cfg.headless = true;
    if (!start_tool_game("autoplay", cfg)) return 1;
    seed_fx(seed_v);
    if (online_run) return play_online(cls, online_args, static_cast<int>(levels), max_frames);
    set_input_driver([](PlayerInput& in, double dt) { bot::drive(the_bot, in, dt); });
    start_game(cls, seed_v);
    if (!cls2.empty()) {
        second_bot.seat = 1;
        set_p2_input_driver([](PlayerInput& in, double dt) {
            PlayerInput want;
            bot::drive(second_bot, want, dt);
            fill_pad(want, dt);
            read_pad(in, dt);
        });
        join_second_player(cls2);
    }
    recording_levels(static_cast<int>(levels));
    if (!run_exists() || !in_state(State::play)) {
        std::fprintf(stderr, "autoplay: the run did not start\n");
        return 1;
    }

    std::vector<double> steps;
    RunWatch watch;
    watch.levels = static_cast<int>(levels);
    watch.coop = !cls2.empty();
    const char* result = "timeout";
    while (watch.frames < static_cast<long long>(max_frames)) {
        State before = game.state;
        press_bot_keys();
        game.step_s = -1.0;
        engine::app_step(static_cast<float>(STEP));
        skip_wall(STEP);
        if (game.step_s >= 0) steps.push_back(game.step_s * 1000.0);
        if (const char* end = watch.after_frame(before, engine::ticks_to_seconds(engine::frame_ticks()))) {
            result = end;
            break;
        }
    }
    watch.print_last_level();
    std::printf("panel_actions %lld\n", panel_actions);
    std::printf("result %s depth %d frames %lld", result, watch.depth, watch.frames);
    double mean = 0, p99 = 0, mx = 0;
    if (!steps.empty()) {
        for (double s : steps) mean += s;
        mean /= static_cast<double>(steps.size());
        std::vector<double> sorted = steps;
        std::sort(sorted.begin(), sorted.end());
        p99 = sorted[std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * 0.99))];
        mx = sorted.back();
    }
    const uint64_t digest = world_digest();
    std::printf(" step_mean_ms %.3f step_p99_ms %.3f step_max_ms %.3f digest %016" PRIx64 "\n", mean, p99, mx, digest);
    std::fflush(stdout);
    if (!record.empty() && !recording_save(record)) {
        std::fprintf(stderr, "autoplay: cannot write %s\n", record.c_str());
        return 1;
    }
    set_input_driver(nullptr);
    set_p2_input_driver(nullptr);
    engine::app_shutdown();
    return 0;
}
