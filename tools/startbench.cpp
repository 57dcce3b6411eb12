// startbench [--runs N]: times start-up to the first shown frame. Each run starts, as separate
// processes, a bare SDL window with a GL 3.3 context that clears and shows one frame, then the
// game in a fresh data folder (a first start: it generates its sounds) and again in that folder
// (a later start), and a bare window that draws one textured triangle (what any picture costs
// the driver on a first frame, beyond a clear). Each says "first frame shown" on standard output
// once its frame is finished (the game with MORVATH_QUIT_AFTER_FIRST_FRAME); the time from
// spawning to that line is the start-up, loading the program included, alike for all three.
// Prints the medians and their ratios to the bare window, then the times to the processes' exits.
// Needs a display, or SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <poll.h>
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

// One textured triangle through a minimal shader pair: the least a window that shows any text
// or picture asks of the driver (a software renderer compiles the shaders and translates the
// first draw's pipeline to machine code, which a clear never needs).
void draw_one_triangle() {
    const char* vs_src = "#version 330 core\nlayout(location = 0) in vec2 p;\nout vec2 uv;\n"
                         "void main() { uv = p; gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char* fs_src = "#version 330 core\nin vec2 uv;\nuniform sampler2D t;\nout vec4 c;\n"
                         "void main() { c = texture(t, uv); }\n";
    GLuint prog = glCreateProgram();
    for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs_src}, std::pair{GL_FRAGMENT_SHADER, fs_src}}) {
        GLuint sh = glCreateShader(type);
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        glAttachShader(prog, sh);
        glDeleteShader(sh);
    }
    glLinkProgram(prog);
    glUseProgram(prog);
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint tex = 0, vao = 0, vbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    const float tri[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

int bare_window(bool triangle) {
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
    if (triangle) draw_one_triangle();
    SDL_GL_SwapWindow(w);
    glFinish();
    std::fputs("first frame shown\n", stdout);
    std::fflush(stdout);
    SDL_GL_DeleteContext(c);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

struct Timing {
    double shown = -1.0;  // seconds from spawning to the first frame's line; negative: failed
    double ended = -1.0;  // to the exit
};

// Runs `argv` with `env_extra` added and times it.
Timing timed_run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
    std::vector<std::string> env_s(env_extra);
    for (char** e = environ; *e; ++e) env_s.push_back(*e);
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_s) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return {};
    }
    // A start that hangs (at exit, say) is a failed start, not a reason to wait forever.
    Timing t;
    std::string said;
    bool open = true;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (since() > 30.0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(out[0]);
            return {};
        }
        pollfd p{out[0], POLLIN, 0};
        if (open && poll(&p, 1, 1) > 0) {
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) open = false;
            else said.append(buf, size_t(n));
            if (t.shown < 0 && said.find("first frame shown\n") != std::string::npos) t.shown = since();
        } else if (!open) {
            usleep(200);
        }
    }
    t.ended = since();
    // A line written just before the exit may still wait in the pipe.
    char buf[256];
    for (ssize_t n; open && (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    if (t.shown < 0 && said.find("first frame shown\n") != std::string::npos) t.shown = t.ended;
    close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || t.shown < 0) return {};
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--bare") return bare_window(false);
    if (args.size() == 1 && args[0] == "--bare-triangle") return bare_window(true);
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
    std::vector<double> bare, tri, first, later, bare_end, first_end, later_end;
    int failed = 0;
    for (uint64_t i = 0; i < runs; ++i) {
        fs::remove_all(home, ec);
        fs::create_directories(home, ec);
        std::vector<std::string> env = {"MORVATH_HOME=" + home.string(), "MORVATH_QUIT_AFTER_FIRST_FRAME=1"};
        Timing b = timed_run({self.string(), "--bare"}, {});
        Timing t = timed_run({self.string(), "--bare-triangle"}, {});
        Timing f = timed_run({game.string()}, env);
        Timing l = timed_run({game.string()}, env);
        if (b.shown < 0 || t.shown < 0 || f.shown < 0 || l.shown < 0) {
            ++failed;
            continue;
        }
        bare.push_back(b.shown);
        tri.push_back(t.shown);
        first.push_back(f.shown);
        later.push_back(l.shown);
        bare_end.push_back(b.ended);
        first_end.push_back(f.ended);
        later_end.push_back(l.ended);
    }
    fs::remove_all(home, ec);
    if (failed) std::fprintf(stderr, "startbench: %d of %llu runs failed or hung and are left out\n", failed,
                             static_cast<unsigned long long>(runs));
    if (bare.empty()) {
        std::fprintf(stderr, "startbench: no start succeeded (no display? try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    double b = median(bare), t = median(tri), f = median(first), l = median(later);
    std::printf("bare_ms %.1f first_ms %.1f later_ms %.1f first_minus_later_ms %.1f first_ratio %.2f later_ratio %.2f\n",
                b * 1000.0, f * 1000.0, l * 1000.0, (f - l) * 1000.0, f / b, l / b);
    std::printf("triangle_ms %.1f later_to_triangle %.2f\n", t * 1000.0, l / t);
    std::printf("to_exit: bare_ms %.1f first_ms %.1f later_ms %.1f\n", median(bare_end) * 1000.0,
                median(first_end) * 1000.0, median(later_end) * 1000.0);
    return 0;
}
