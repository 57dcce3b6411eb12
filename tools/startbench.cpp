// startbench [--runs N]: times start-up to the first shown frame. Each run starts, as separate
// processes, a bare SDL window with a GL 3.3 context that clears and shows one frame, then the
// game in a fresh data folder (a first start: it generates its sounds) and again in that folder
// (a later start). The game ends after its first frame (MORVATH_QUIT_AFTER_FIRST_FRAME); the
// times include loading the program and ending it, alike for all three. Prints the medians
// and their ratios to the bare window. Needs a display, or SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tool_args.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int bare_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* w = SDL_CreateWindow("startbench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 800,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
    if (!c) return 1;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    glFinish();
    SDL_GL_DeleteContext(c);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

// Seconds from spawning to the exit of `argv` with `env_extra` added; negative on failure.
double timed_run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
    std::vector<std::string> env_s(env_extra);
    for (char** e = environ; *e; ++e) env_s.push_back(*e);
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_s) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1.0;
    // A start that hangs (at exit, say) is a failed start, not a reason to wait forever.
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1.0;
        }
        usleep(200);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--bare") return bare_window();
    uint64_t runs = 7;
    if (!args.empty() && !(args.size() == 2 && args[0] == "--runs" && parse_u64(args[1], runs) && runs >= 1 && runs <= 1000)) {
        std::fprintf(stderr, "usage: startbench [--runs N]   (N from 1 to 1000, default 7)\n");
        return 2;
    }
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    fs::path game = self.parent_path() / "morvath";
    if (ec || !fs::exists(game)) {
        std::fprintf(stderr, "startbench: the game is not beside this tool (%s)\n", game.c_str());
        return 1;
    }
    fs::path home = fs::temp_directory_path() / ("startbench-" + std::to_string(getpid()));
    std::vector<double> bare, first, later;
    int failed = 0;
    for (uint64_t i = 0; i < runs; ++i) {
        fs::remove_all(home, ec);
        fs::create_directories(home, ec);
        std::vector<std::string> env = {"MORVATH_HOME=" + home.string(), "MORVATH_QUIT_AFTER_FIRST_FRAME=1"};
        double b = timed_run({self.string(), "--bare"}, {});
        double f = timed_run({game.string()}, env);
        double l = timed_run({game.string()}, env);
        if (b < 0 || f < 0 || l < 0) {
            ++failed;
            continue;
        }
        bare.push_back(b);
        first.push_back(f);
        later.push_back(l);
    }
    fs::remove_all(home, ec);
    if (failed) std::fprintf(stderr, "startbench: %d of %llu runs failed or hung and are left out\n", failed,
                             static_cast<unsigned long long>(runs));
    if (bare.empty()) {
        std::fprintf(stderr, "startbench: no start succeeded (no display? try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    double b = median(bare), f = median(first), l = median(later);
    std::printf("bare_ms %.1f first_ms %.1f later_ms %.1f first_minus_later_ms %.1f first_ratio %.2f later_ratio %.2f\n",
                b * 1000.0, f * 1000.0, l * 1000.0, (f - l) * 1000.0, f / b, l / b);
    return 0;
}
