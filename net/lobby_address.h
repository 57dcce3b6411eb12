#pragma once
// Which lobby addresses the game tries, and to which of them it may send a password or a login
// token.
#include <string>
#include <vector>

#include "net/net_common.h"

namespace mv {

// The lobby's fixed addresses, tried only when the player configured none: one on the local
// network, one public (encrypted, since it is reached across the internet).
inline constexpr const char* LOCAL_LOBBY_URL = DEFAULT_SERVER_URL;
inline constexpr const char* PUBLIC_LOBBY_URL = "wss://lobby.morvath.invalid:8080";

// The configured address from the `server` setting (a pasted server code in Base64, a ws:// or
// wss:// address, or a host with an optional port), else from `env` (MORVATH_SERVER); "" when
// neither names one.
std::string configured_lobby_url(const std::string& setting, const std::string& env);
// The addresses to try, in order: the configured one alone, or the fixed ones when none is.
std::vector<std::string> lobby_urls(const std::string& configured);
// The addresses for the game's own setting and environment.
std::vector<std::string> lobby_urls_from_settings();

// Whether a password or token may travel to `url`: wss:// anywhere, ws:// only to loopback and
// the private ranges, where nobody between the player and the lobby can read it.
bool secret_safe_url(const std::string& url);

}  // namespace mv
