/*
 * Turns outside text into checked values for both ends of the WebSocket link: server addresses,
 * messages, environment settings, secrets and peer addresses. The parsing helpers return nothing
 * for unusable text, so the caller chooses between refusing it and falling back to a default.
 * dedicated_server_setup() ties the server side together: it reads the settings, then takes the
 * secret from the environment or generates one and writes it to disk. Sessions later check
 * presented secrets with secret_matches() and count connections by address_key(). Apart from the
 * map in ForwardedPeers, which has its own mutex, nothing here keeps state between calls.
 */
#include "net/net_common.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "net/net_server.h"

namespace mv {

namespace {

// Changes ASCII letters only, so the result does not depend on the process locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<int> parse_int_in(std::string_view s, int lo, int hi) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // Wider than the result, so that a value such as 99999999999 still parses and is then refused
    // by the range check instead of being cut down to an int.
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use: "80x" yields 80 with end on the x, so
    // the whole text counts only when end reaches its end.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (v < lo || v > hi) return std::nullopt;
    return int(v);
}

// A finite number above zero, and nothing else in the text.
std::optional<double> parse_positive(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan" as numbers; as a movement limit either would make
    // comparisons meaningless.
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

// Environment values end up on the operator's terminal: keep them short and printable.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 32)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (s.size() > 32) out += "…";
    return out;
}

// Too deep, or an object with too many members. Looks only at the characters, before any
// parsing: exact for valid JSON, and invalid JSON is refused by the parser anyway.
bool too_complex(std::string_view text) {
    // Left uninitialised on purpose: an entry is written when its container opens, and only
    // entries below depth are read.
    int members[MAX_JSON_DEPTH];  // per open container: its member count, or -1 for a list
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets or colons inside strings are not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (depth == MAX_JSON_DEPTH) return true;
            members[depth++] = c == '{' ? 0 : -1;
        } else if (c == ']' || c == '}') {
            // A closer without an opener must not take depth below zero, which would index before
            // the array.
            if (depth > 0) --depth;
        } else if (c == ':' && depth > 0 && members[depth - 1] >= 0) {
            // Outside strings, valid JSON has exactly one colon per member, so colons count
            // members without any parsing: the 257th in one object refuses the text.
            if (++members[depth - 1] > MAX_JSON_MEMBERS) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<WsUrl> parse_ws_url(std::string_view url) {
    WsUrl out;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string scheme = lower(url.substr(0, sep));
    if (scheme == "ws") out.tls = false;
    else if (scheme == "wss") out.tls = true;
    else return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    auto hash = rest.find('#');
    // The fragment goes before the path is looked for, since a '/' or '?' behind the '#' belongs
    // to the fragment and is not sent to a server.
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    auto path_at = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, path_at);
    if (path_at != std::string_view::npos) {
        std::string_view target = rest.substr(path_at);
        // A request target has to begin with a slash, so a query that follows the host directly
        // gets one put in front.
        out.target = target.front() == '?' ? "/" + std::string(target) : std::string(target);
    }
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority, port;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            // Two colons without brackets mean a bare IPv6 address, where the last group could not
            // be told from a port.
            if (authority.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\') return std::nullopt;
    // In the HTTP request line a blank ends the target and a line end ends the line, so neither
    // may come in with the address.
    for (char c : out.target)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    out.host = std::string(host);
    if (port.empty()) {
        out.port = out.tls ? 443 : 80;
    } else {
        auto p = parse_int_in(port, 1, 65535);
        if (!p || port.front() == ' ' || port.back() == ' ') return std::nullopt;
        out.port = *p;
    }
    return out;
}

std::string server_url_from_env() {
    const char* v = std::getenv("MORVATH_SERVER");
    return (v && *v) ? std::string(v) : std::string(DEFAULT_SERVER_URL);
}

std::optional<Json> decode_message(std::string_view text) {
    // Must come before the parse, which is where the cost of many members and deep nesting would
    // arise.
    if (too_complex(text)) return std::nullopt;
    try {
        // With exceptions switched off, a syntax error yields a discarded value, which is not an
        // object and so falls to the next check. The catch remains for other failures, such as
        // running out of memory.
        Json v = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!v.is_object()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::string encode_message(const Json& msg) {
    try {
        // -1 puts everything on one line without padding, and false leaves non-ASCII text as UTF-8
        // instead of escaping it.
        return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

ServerEnv read_server_env(const EnvLookup& get) {
    ServerEnv env;
    // An empty variable counts as unset, so it gives the default without a warning.
    auto value = [&](const char* name) -> std::optional<std::string> {
        const char* v = get(name);
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    if (auto host = value("MORVATH_BIND")) env.host = *host;

    // The name is chosen by presence, not validity: MORVATH_PORT="abc" with PORT="9000" warns
    // about MORVATH_PORT and uses 8765, without trying PORT.
    const char* port_name = value("MORVATH_PORT") ? "MORVATH_PORT" : "PORT";
    if (auto text = value(port_name)) {
        if (auto p = parse_int_in(*text, 1, 65535)) {
            env.port = *p;
        } else {
            env.warnings.push_back(std::string("SERVER: ") + port_name + "=\"" + printable(*text) +
                                   "\" ist ungültig (erlaubt: 1–65535), verwende " +
                                   std::to_string(DEFAULT_PORT) + ".");
        }
    }
    if (auto text = value("MORVATH_MSG_RATE")) {
        // The upper bound only keeps FLOOD_KICK (five times the rate) far from overflowing.
        if (auto r = parse_int_in(*text, 1, 1000000)) {
            env.msg_rate = *r;
        } else {
            env.warnings.push_back("SERVER: MORVATH_MSG_RATE=\"" + printable(*text) +
                                   "\" ist ungültig (erlaubt: ab 1), verwende " +
                                   std::to_string(DEFAULT_MSG_RATE) + ".");
        }
    }
    if (auto text = value("MORVATH_FPS")) {
        if (auto f = parse_int_in(*text, 1, 240)) {
            env.fps = *f;
        } else {
            env.warnings.push_back("SERVER: MORVATH_FPS=\"" + printable(*text) + "\" ist ung\u00fcltig (erlaubt: 1\u2013240), verwende " +
                                   std::to_string(env.fps) + ".");
        }
    }
    const struct {
        const char* name;
        double* target;
    } limits[] = {{"MORVATH_MOVE_MAX_SPEED", &env.move_max_speed},
                  {"MORVATH_MOVE_GRACE", &env.move_grace},
                  {"MORVATH_MOVE_HARD_LIMIT", &env.move_hard_limit}};
    for (const auto& l : limits) {
        auto text = value(l.name);
        if (!text) continue;
        if (auto v = parse_positive(*text)) {
            *l.target = *v;
        } else {
            char def[32];
            // The target has not been touched yet and still holds its default, so the warning
            // names the value really in use.
            std::snprintf(def, sizeof def, "%g", *l.target);
            env.warnings.push_back(std::string("SERVER: ") + l.name + "=\"" + printable(*text) +
                                   "\" ist ung\u00fcltig (erlaubt: eine Zahl gr\u00f6\u00dfer 0), verwende " + def + ".");
        }
    }
    return env;
}

ServerEnv read_server_env() {
    return read_server_env([](const char* name) { return std::getenv(name); });
}

// Returns an empty string when libsodium cannot start; callers must treat that as failure, not as
// a secret.
std::string generate_secret() {
    if (sodium_init() < 0) return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return std::string(hex);
}

bool write_secret_file(const std::string& path, std::string_view secret, std::string& err) {
    // The file is created 0600 from the first byte on: a write-then-chmod would leave a window in
    // which others could read it.
    std::string tmp = path + ".tmp";
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // O_EXCL guarantees a file created by this call, never an existing one with other
        // permissions or an open reader. A leftover is removed once; if the name is taken again on
        // the second attempt, the write fails.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST && attempt == 0) ::unlink(tmp.c_str());  // left by a crash
    }
    if (fd < 0) {
        err = std::strerror(errno);
        return false;
    }
    // The umask can take bits away from the mode given to open(); this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    const char* p = secret.data();
    std::size_t left = secret.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else p += n, left -= std::size_t(n);
    }
    // The data is flushed before the rename, so that a crash cannot leave the final name on a file
    // whose contents never reached the disk.
    if (ok) ok = ::fsync(fd) == 0;
    if (!ok) err = std::strerror(errno);
    // The descriptor is closed whatever happened before, but a close error is reported only if
    // nothing failed earlier, so err keeps the first reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = std::strerror(errno);
    }
    // Both names are in the same directory, so the rename replaces the old file in one step: a
    // reader sees the old secret or the new one, never a part.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool secret_matches(std::string_view presented, std::string_view secret) {
    // An empty configured secret matches nothing, not even an empty presented value, which is what
    // a request without the header is compared as.
    if (secret.empty() || sodium_init() < 0) return false;
    // Hashing both sides first makes the comparison length-independent, so neither the length nor
    // a prefix of the secret can be learnt from response times.
    unsigned char a[32], b[32];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(presented.data()),
                       presented.size(), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

DedicatedServerSetup dedicated_server_setup(const std::string& secret_file, const EnvLookup& get) {
    DedicatedServerSetup setup;
    setup.env = read_server_env(get);
    const ServerEnv& env = setup.env;
    setup.lines = env.warnings;
    setup.port = env.port;
    setup.options.host = env.host;
    setup.options.msg_rate = env.msg_rate;
    setup.options.require_secret = true;
    // Only the lobby has any business here, and it sends its opening request at once.
    setup.options.opening_timeout = std::chrono::seconds(5);

    // A secret from the environment wins and returns early, so the secret file is neither written
    // nor changed.
    const char* given = get(SECRET_ENV);
    if (given && *given) {
        setup.options.secret = given;
        setup.lines.push_back(std::string("SERVER: Server-Geheimnis aus ") + SECRET_ENV + ".");
        setup.ok = true;
        return setup;
    }
    setup.options.secret = generate_secret();
    // Stays as the reason when generate_secret() returned nothing, because the write is then
    // skipped; otherwise write_secret_file() replaces it on failure.
    std::string err = "keine Zufallsquelle";
    if (!setup.options.secret.empty() && write_secret_file(secret_file, setup.options.secret, err)) {
        setup.lines.push_back("SERVER: Neues Server-Geheimnis in " + secret_file +
                              " gespeichert (nur für den Besitzer lesbar).");
        setup.ok = true;
    } else {
        setup.lines.push_back("SERVER: Server-Geheimnis konnte nicht nach " + secret_file +
                              " geschrieben werden: " + err);
        // A secret that could not be stored is useless to the lobby, which could not read it. Left
        // empty, it also makes NetServer::start() refuse to run.
        setup.options.secret.clear();
    }
    return setup;
}

DedicatedServerSetup dedicated_server_setup(const std::string& secret_file) {
    return dedicated_server_setup(secret_file, [](const char* name) { return std::getenv(name); });
}

std::string address_key(std::string_view ip) {
    std::string text(ip);
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return text;  // IPv4, or not an address at all
    static const unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The last four bytes of a mapped address are the IPv4 address, so a client gets the same key
    // over an IPv4 and a dual-stack socket.
    if (std::memcmp(a6.s6_addr, MAPPED, sizeof MAPPED) == 0) {
        char v4[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, a6.s6_addr + 12, v4, sizeof v4);
        return v4;
    }
    // Clears the host half, so addresses that differ only in their last eight bytes share one key
    // and one limit.
    std::memset(a6.s6_addr + 8, 0, 8);
    char v6[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a6, v6, sizeof v6);
    return std::string(v6) + "/64";
}

void ForwardedPeers::add(int local_port, std::string addr) {
    std::lock_guard lock(mu_);
    // Overwrites an entry already there, since the system hands out local ports again.
    by_port_[local_port] = std::move(addr);
}

void ForwardedPeers::remove(int local_port) {
    std::lock_guard lock(mu_);
    by_port_.erase(local_port);
}

std::optional<std::string> ForwardedPeers::find(int local_port) const {
    std::lock_guard lock(mu_);
    auto it = by_port_.find(local_port);
    if (it == by_port_.end()) return std::nullopt;
    // Returns a copy made under the lock; a reference could be left dangling by a remove() on
    // another thread.
    return it->second;
}

}  // namespace mv
