// What a player types or pastes and the environment hands the game: the room code of the join
// form, the lobby address or pasted server code of the settings and MORVATH_SERVER, and the
// addresses that come of them. The input's first line is the setting, the second the environment.
#include <cctype>

#include "fuzz/fuzz.h"
#include "net/lobby_address.h"
#include "net/lobby_fields.h"
#include "net/net_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    const std::vector<std::string_view> parts = fuzz::lines(text);
    const std::string setting(parts.empty() ? std::string_view() : parts[0]);
    const std::string env(parts.size() < 2 ? std::string_view() : parts[1]);

    const std::string code = mv::join_code_of(text);
    size_t chars = 0;
    for (unsigned char c : code) chars += (c & 0xC0) != 0x80;
    fuzz::expect(code.empty() || chars == 4, "a room code has four characters or none");
    for (char c : code) fuzz::expect(!std::islower(static_cast<unsigned char>(c)), "a room code is upper case");

    const std::string url = mv::configured_lobby_url(setting, env);
    for (const std::string& u : mv::lobby_urls(url)) {
        if (const std::optional<mv::WsUrl> parsed = mv::parse_ws_url(u)) {
            fuzz::expect(parsed->port >= 0 && parsed->port <= 65535, "a parsed address has a port number");
            fuzz::expect(!parsed->target.empty() && parsed->target[0] == '/', "a parsed address has a path");
        }
        mv::secret_safe_url(u);
    }
    mv::parse_ws_url(text);
    mv::address_key(text);
    return 0;
}
