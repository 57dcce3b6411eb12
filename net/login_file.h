#pragma once
// The saved login: the nick, the login token and the lobby address the token came from, so a
// token is only ever offered back to the lobby that issued it. Owner-only from its first byte.
#include <string>

namespace mv {

inline const char* const LOGIN_FILE = ".morvath_login.json";

struct SavedLogin {
    std::string nick, token, server;  // empty when missing; a file without `server` has no usable token
};

SavedLogin read_login(const std::string& path);
// Failures are ignored, as a lost login only means typing the password again.
void write_login(const std::string& path, const SavedLogin& login);
void delete_login(const std::string& path);

}  // namespace mv
