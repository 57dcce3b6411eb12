/*
 * Works out which lobby addresses to try and judges whether an address may receive a secret. The
 * setting and the environment text pass through configured_lobby_url, whose single result
 * lobby_urls turns into the list to try. secret_safe_url stands apart from that path and looks
 * only at the parsed scheme and host.
 */
#include "net/lobby_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/settings.h"
#include "net/net_common.h"

namespace mv {

namespace {

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool ws_prefixed(const std::string& s) { return s.rfind("ws://", 0) == 0 || s.rfind("wss://", 0) == 0; }

// Standard Base64; padding may be missing. False for any other character.
bool base64_decode(std::string s, std::string& out) {
    while (!s.empty() && s.back() == '=') s.pop_back();
    out.clear();
    unsigned int acc = 0;
    int bits = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return false;
        // Each character adds six bits and a byte leaves as soon as eight are there. For "d3M6",
        // 'd' and '3' give 12 bits, 0x77 goes out and four bits stay for the next byte. The mask
        // drops bits already written.
        acc = ((acc << 6) | static_cast<unsigned int>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return true;
}

// Bytes that are not valid UTF-8 are skipped, as a pasted code may carry stray ones.
std::string utf8_only(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            // Only one byte is skipped, so a valid character right after a stray byte is kept.
            ++i;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out;
}

}  // namespace

std::string configured_lobby_url(const std::string& setting, const std::string& env) {
    std::string t = trim(setting);
    // The environment text is only trimmed: it is neither decoded nor given a scheme or port.
    if (t.empty()) return trim(env);
    std::string decoded;
    if (base64_decode(t, decoded)) {
        decoded = trim(utf8_only(decoded));
        if (ws_prefixed(decoded)) return decoded;
    }
    if (ws_prefixed(t)) return t;
    if (t.find(':') == std::string::npos) t += ":8080";
    return "ws://" + t;
}

std::vector<std::string> lobby_urls(const std::string& configured) {
    if (!configured.empty()) return {configured};
    return {LOCAL_LOBBY_URL, PUBLIC_LOBBY_URL};
}

std::vector<std::string> lobby_urls_from_settings() {
    const char* env = std::getenv("MORVATH_SERVER");
    return lobby_urls(configured_lobby_url(SETTINGS.server, env ? env : ""));
}

bool secret_safe_url(const std::string& url) {
    auto u = parse_ws_url(url);
    if (!u) return false;
    if (u->tls) return true;
    if (u->host == "localhost") return true;
    unsigned char a[16];
    if (inet_pton(AF_INET, u->host.c_str(), a) == 1) {
        // The mask covers 172.16 to 172.31: 20 & 0xF0 is 16 and passes, 32 & 0xF0 is 32 and does
        // not.
        return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
    }
    if (inet_pton(AF_INET6, u->host.c_str(), a) == 1) {
        static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        bool loopback = std::equal(a, a + 16, loop);
        // Besides ::1 this accepts fc00::/7 (0xFD & 0xFE is 0xFC) and link-local fe80::/10.
        return loopback || (a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);
    }
    return false;
}

}  // namespace mv
