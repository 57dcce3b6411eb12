/*
 * Keeps the saved login as a small JSON object on disk; a file that is absent, over 16384 bytes or
 * not an object reads as an empty record, and a field of the wrong type as an empty string.
 */
#include "net/login_file.h"

#include "base/files.h"
#include "base/json_text.h"

namespace mv {

namespace {

// A value over `max` bytes counts as missing and is not cut: a token of 1025 bytes reads as "".
std::string text_of(const Json& j, const char* key, std::size_t max) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return "";
    std::string s = it->get<std::string>();
    return s.size() <= max ? s : "";
}

}  // namespace

SavedLogin read_login(const std::string& path) {
    SavedLogin out;
    auto text = read_file(path);
    if (!text || text->size() > 16384) return out;
    auto j = parse_json(*text);
    if (!j || !j->is_object()) return out;
    out.nick = text_of(*j, "nick", 256);
    out.token = text_of(*j, "token", 1024);
    out.server = text_of(*j, "server", 1024);
    return out;
}

void write_login(const std::string& path, const SavedLogin& login) {
    Json j = {{"nick", login.nick}, {"token", login.token}, {"server", login.server}};
    write_file_private(path, json_text(j));
}

void delete_login(const std::string& path) { remove_file(path); }

}  // namespace mv
