#pragma once
// What both ends of the WebSocket transport share: the message codec, address parsing, the
// limits, the server's environment settings and its shared secret. Nothing here pulls in the
// socket library, so it is cheap to include and to test.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"

namespace mv {

// Lobby service address when neither the settings nor MORVATH_SERVER name one.
inline constexpr const char* DEFAULT_SERVER_URL = "ws://192.168.1.10:8080";

inline constexpr int DEFAULT_PORT = 8765;
inline constexpr const char* DEFAULT_BIND = "0.0.0.0";
inline constexpr int DEFAULT_MSG_RATE = 80;  // MAX_MSGS_PER_SEC
inline constexpr int FLOOD_FACTOR = 5;       // FLOOD_KICK = FLOOD_FACTOR * MAX_MSGS_PER_SEC
inline constexpr std::size_t MAX_MSG_BYTES = 16384;              // largest message a server accepts
inline constexpr std::size_t CLIENT_MAX_MSG_BYTES = 1024 * 1024;  // largest message a client accepts
// No message of ours nests deeper than a handful of levels; anything deeper is hostile and would
// only invite stack exhaustion in whatever code walks the value later.
inline constexpr int MAX_JSON_DEPTH = 64;
// Nor has any object of ours more than a few dozen fields. Objects keep their fields in order, so
// each field parsed is compared with every one before it: a few thousand in one message would
// cost the network thread milliseconds per message, a few hundred thousand (within the
// client's limit) seconds.
inline constexpr int MAX_JSON_MEMBERS = 256;

inline constexpr const char* SECRET_HEADER = "X-Morvath-Server-Secret";
inline constexpr const char* SECRET_ENV = "MORVATH_SERVER_SECRET";

// "ws://host[:port][/path]" or "wss://…"; IPv6 hosts in brackets.
struct WsUrl {
    bool tls = false;
    std::string host;  // without brackets
    int port = 0;
    std::string target = "/";
};
std::optional<WsUrl> parse_ws_url(std::string_view url);

// MORVATH_SERVER, or DEFAULT_SERVER_URL when it is unset or empty.
std::string server_url_from_env();

// One text frame into one message: a JSON object of sane depth, or nothing.
std::optional<Json> decode_message(std::string_view text);
// One message into one text frame; invalid UTF-8 in strings is replaced rather than refused.
// Empty when the value cannot be encoded at all.
std::string encode_message(const Json& msg);

// The dedicated server's settings: MORVATH_BIND, MORVATH_PORT then PORT, MORVATH_MSG_RATE,
// MORVATH_FPS and the movement limits MORVATH_MOVE_MAX_SPEED, MORVATH_MOVE_GRACE and
// MORVATH_MOVE_HARD_LIMIT. Unusable values fall back to their defaults, each with a "SERVER:"
// warning line.
using EnvLookup = std::function<const char*(const char*)>;
struct ServerEnv {
    std::string host = DEFAULT_BIND;
    int port = DEFAULT_PORT;
    int msg_rate = DEFAULT_MSG_RATE;
    int fps = 30;
    double move_max_speed = 24.0;   // units per second
    double move_grace = 2.5;        // units allowed on top of speed × time
    double move_hard_limit = 80.0;  // the largest single jump accepted
    std::vector<std::string> warnings;
};
ServerEnv read_server_env(const EnvLookup& get);
ServerEnv read_server_env();  // from the process environment

// What limits per address count by: an IPv4 address as it is (IPv4-mapped IPv6 included), an
// IPv6 address by its /64 network, since one host is handed a whole /64 and could otherwise
// take a fresh address for every connection. Text that is no address comes back unchanged.
std::string address_key(std::string_view ip);

// Who is really behind a loopback connection that a front end in this process (the lobby's TLS
// listener) opened on a client's behalf: the front's local port, registered before it connects,
// maps to the client's address, so that the server behind it limits the client and not the front.
class ForwardedPeers {
public:
    void add(int local_port, std::string addr);
    void remove(int local_port);
    std::optional<std::string> find(int local_port) const;

private:
    mutable std::mutex mu_;
    std::map<int, std::string> by_port_;
};

// 32 random bytes as 64 lowercase hex digits.
std::string generate_secret();
// Writes the secret atomically to `path`, readable by the owner only. On failure returns false
// with the reason in `err`, and the old file (if any) is left as it was.
bool write_secret_file(const std::string& path, std::string_view secret, std::string& err);
// Constant time in the content of both values, whatever their lengths.
bool secret_matches(std::string_view presented, std::string_view secret);

}  // namespace mv
