// morvath-lobby: accounts, friends, chat and matchmaking for online play, and the relay between
// players and dedicated game servers.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "lobby/config.h"
#include "lobby/console.h"
#include "lobby/service.h"

namespace {

std::atomic<bool> g_stop{false};

// Only sets the flag, since very little may be called inside a signal handler; the shutdown itself
// is left to the code that reads g_stop.
extern "C" void on_signal(int) { g_stop = true; }

// Tests SMTP before the folder, the order Mailer::deliver uses, so with both set the mode shown is
// the one in use.
const char* mail_mode(const mv::MailConfig& m) {
    if (m.smtp()) return "SMTP";
    if (!m.dir.empty()) return "Ordner";
    return "aus (Registrierung ohne Bestätigung, kein Passwort-Zurücksetzen)";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto conf = mv::read_lobby_config(args, [](const char* name) { return std::getenv(name); });
    if (conf.help) {
        std::fputs(mv::lobby_usage(), stdout);
        return 0;
    }
    // All errors are printed, not just the first. Exit status 2 means a bad configuration, 1 a
    // failed start.
    if (!conf.errors.empty()) {
        for (const auto& e : conf.errors) std::fprintf(stderr, "morvath-lobby: %s\n", e.c_str());
        std::fputs(mv::lobby_usage(), stderr);
        return 2;
    }
    // Writing to a connection or pipe whose other end is gone then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before start_service, so a stop request during startup is remembered in g_stop and
    // reaches serve.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    mv::LobbyService svc;
    std::string err;
    if (!mv::start_service(svc, conf.cfg, err)) {
        std::fprintf(stderr, "morvath-lobby: %s\n", err.c_str());
        return 1;
    }
    const mv::LobbyConfig& c = conf.cfg;
    mv::lobby_say("lauscht auf " + c.bind + ":" + std::to_string(svc.port) + " \u2026 (" +
                  (c.tls_cert.empty() ? "ws://" : "wss://") + ")");
    mv::lobby_say("Daten: " + c.data_dir);
    // The SMTP address may carry credentials, so only the mode is printed, never the address.
    std::string mail = mail_mode(c.mail);
    if (!c.mail.smtp() && !c.mail.dir.empty()) mail += " " + c.mail.dir;
    mv::lobby_say("E-Mail: " + mail);
    // The allocator is named first even when fixed addresses are configured too; a process per
    // match is what remains when neither is set.
    if (c.servers.allocator.on())
        mv::lobby_say("Spielserver: vom Zuteiler des Orchestrators, Flotte " + c.servers.allocator.fleet + " (" +
                      c.servers.allocator.url + ")");
    else
        mv::lobby_say(c.servers.fixed.empty() ? std::string("Spielserver: eigener Prozess je Spiel")
                                              : "Spielserver: " + mv::counted(static_cast<long long>(c.servers.fixed.size()), "feste Adresse", "feste Adressen"));
    for (const auto& n : conf.notes) mv::lobby_say(n);

    mv::serve(svc, g_stop);
    mv::lobby_say("beendet");
    return 0;
}
