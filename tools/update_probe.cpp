// update_probe URL [--platform windows|macos|linux] [--build N] [--pubkey HEX] [--ca FILE]
//              [--install DIR]
// Runs the game's update check against URL as a release build of number N that trusts the given
// key and certificate authority, and with an offer downloads, verifies and unpacks the archive.
// With --install it also plans the replacement of DIR (a Windows installation folder or a macOS
// application bundle), writes the script and prints what it would start, without starting it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/buildinfo.h"
#include "tools/tool_args.h"
#include "update/update_check.h"
#include "update/update_service.h"

namespace fs = std::filesystem;

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "update_probe: %s\n"
                 "usage: update_probe URL [--platform windows|macos|linux] [--build N] [--pubkey HEX] [--ca FILE]\n"
                 "                    [--install DIR]\n"
                 "  URL        the update service, https://host[:port]\n"
                 "  --platform whose archive to ask for (default: this machine's)\n"
                 "  --build    the running build to act as (default: this build's number)\n"
                 "  --pubkey   the release key, 64 hex digits (default: the compiled-in key)\n"
                 "  --ca       a PEM file of the certificate authorities to trust instead of the system's\n"
                 "  --install  the installation to plan the replacement for\n"
                 "prints: latest L offer yes|no, then verified yes or update-error TEXT,\n"
                 "        then with --install: script PATH and argv [JSON array]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    if (argc < 2) return usage("missing URL");
    UpdateConfig cfg;
    cfg.packaged = true;
    cfg.build = BUILD;
    cfg.base_url = argv[1];
    if (cfg.base_url.rfind("https://", 0) != 0) return usage("URL must start with https://");
    while (!cfg.base_url.empty() && cfg.base_url.back() == '/') cfg.base_url.pop_back();
    cfg.platform = native_update_platform();
    std::string pubkey = UPDATE_PUBKEY;
    std::string install;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage(("missing value for " + a).c_str());
        std::string v = argv[++i];
        if (a == "--platform") {
            std::optional<Os> os = parse_os(v);
            if (!os) return usage("unknown platform");
            cfg.platform.os = *os;
        } else if (a == "--build") {
            uint64_t n = 0;
            if (!parse_u64(v, n) || n > 999999999) return usage("bad build number");
            cfg.build = static_cast<int>(n);
        } else if (a == "--pubkey") {
            pubkey = v;
        } else if (a == "--ca") {
            cfg.ca_file = v;
        } else if (a == "--install") {
            install = v;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    cfg.key = parse_public_key(pubkey);
    if (!cfg.key) return usage("no usable public key (64 hex digits)");
    if (!install.empty()) {
        std::error_code ec;
        fs::path dir = fs::absolute(install, ec);
        cfg.platform.exe_path = (cfg.platform.os == Os::macos ? dir / "Contents" / "MacOS" / "Morvath"
                                                              : dir / "Morvath.exe").string();
    }

    Upd u;
    configure_update(u, cfg);
    check_update(u);
    // The check ends on its own time-outs; this only waits for it.
    while (!u.checked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool offer = update_available(u);
    std::printf("latest %d offer %s\n", u.latest.load(), offer ? "yes" : "no");
    if (!offer) return 0;

    FetchedBundle b = fetch_and_unpack(cfg, u.latest.load(), nullptr, nullptr);
    if (!b.error.empty()) {
        std::printf("update-error %s\n", b.error.c_str());
        return 1;
    }
    std::printf("verified yes\n");
    if (install.empty()) {
        std::error_code ec;
        fs::remove_all(b.temp_dir, ec);
        return 0;
    }
    Replacement r = plan_replacement(cfg.platform, b.temp_dir, b.bundle_dir);
    std::string err = r.error;
    if (err.empty()) {
        // What the game would start, printed instead of started.
        cfg.platform.start = [](const std::vector<std::string>& args, std::string&) {
            std::printf("argv %s\n", nlohmann::json(args).dump().c_str());
            return true;
        };
        std::printf("script %s\n", r.script_path.c_str());
        err = launch_replacement(cfg.platform, r);
    }
    if (!err.empty()) {
        std::error_code ec;
        fs::remove_all(b.temp_dir, ec);
        std::printf("update-error %s\n", err.c_str());
        return 1;
    }
    return 0;
}
