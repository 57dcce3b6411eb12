#pragma once
// How the lobby is run: from its arguments and environment, checked before anything starts,
// so that a wrong setting stops the service with a clear line instead of half-working.
#include <string>
#include <vector>

#include "lobby/game_server.h"
#include "lobby/mail.h"
#include "lobby/secrets.h"
#include "net/net_common.h"

namespace mv {

inline constexpr int LOBBY_DEFAULT_PORT = 8080;

struct LobbyConfig {
    std::string data_dir = "lobby-data";
    std::string bind = "0.0.0.0";
    int port = LOBBY_DEFAULT_PORT;  // 0 lets the system choose
    std::string tls_cert;           // both set: wss://
    std::string tls_key;
    MailConfig mail;
    GameServerConfig servers;
    HashCost cost = interactive_cost();
    int max_clients = 512;
    int max_per_address = 32;         // connections from one address (an IPv6 /64 counts as one)
    int msg_rate = DEFAULT_MSG_RATE;  // per client and second, as for the dedicated server
};

struct LobbyConfigResult {
    LobbyConfig cfg;
    std::vector<std::string> errors;  // any one of them stops the service
    std::vector<std::string> notes;   // printed at start; never a secret
    bool help = false;
};

// `args` without the program name: --data DIR, --help.
LobbyConfigResult read_lobby_config(const std::vector<std::string>& args, const EnvLookup& get);

const char* lobby_usage();

}  // namespace mv
