/*
 * Builds a LobbyConfig from the program arguments and the environment, collecting faults instead
 * of stopping at the first. read_lobby_config handles the arguments first, because the game server
 * directory is derived from the chosen data directory, then the network settings, mail and the
 * source of game servers. Faults do not undo what was already filled in, so the caller has to look
 * at errors before using cfg. Unset and empty variables are treated alike through env_text.
 */
#include "lobby/config.h"

namespace mv {

namespace {

std::string env_text(const EnvLookup& get, const char* name) {
    const char* v = get(name);
    return v ? std::string(v) : std::string();
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Leaves port untouched on failure. At most five digits keep v at or below 99999, so it cannot
// overflow; "70000" gets through the loop and fails the range test, while "0" is accepted.
bool parse_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 65535) return false;
    port = v;
    return true;
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // The added comma closes the last entry, so "a, b" yields a and b with no special case after
    // the loop. Empty entries are dropped.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace

const char* lobby_usage() {
    return "Aufruf: morvath-lobby [--data ORDNER]\n"
           "  --data ORDNER   Datenordner (Datenbank, Schlüssel); Standard ./lobby-data\n"
           "Einstellungen über Umgebungsvariablen, siehe README (\"Running the lobby service\").\n";
}

LobbyConfigResult read_lobby_config(const std::vector<std::string>& args, const EnvLookup& get) {
    LobbyConfigResult r;
    LobbyConfig& c = r.cfg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            r.help = true;
        } else if (a == "--data") {
            // ++i consumes the value so that the loop does not read it as an argument. Whatever
            // follows --data is taken, even another option.
            if (i + 1 >= args.size() || args[i + 1].empty()) r.errors.push_back("--data braucht einen Ordner");
            else c.data_dir = args[++i];
        } else if (a.rfind("--data=", 0) == 0 && a.size() > 7) {
            // 7 is the length of "--data=". The size test above sends a bare "--data=" to the
            // unknown arguments.
            c.data_dir = a.substr(7);
        } else {
            r.errors.push_back("unbekanntes Argument: " + a);
        }
    }

    if (std::string bind = env_text(get, "MORVATH_LOBBY_BIND"); !bind.empty()) c.bind = bind;
    if (std::string port = env_text(get, "MORVATH_LOBBY_PORT"); !port.empty() && !parse_port(port, c.port))
        r.errors.push_back("MORVATH_LOBBY_PORT ist keine Portnummer (0–65535): " + port);

    c.tls_cert = env_text(get, "MORVATH_LOBBY_TLS_CERT");
    c.tls_key = env_text(get, "MORVATH_LOBBY_TLS_KEY");
    // True when exactly one of the two is empty; both or neither is accepted.
    if (c.tls_cert.empty() != c.tls_key.empty())
        r.errors.push_back("MORVATH_LOBBY_TLS_CERT und MORVATH_LOBBY_TLS_KEY gehören zusammen");

    MailConfig& m = c.mail;
    m.smtp_url = env_text(get, "MORVATH_SMTP_URL");
    m.smtp_user = env_text(get, "MORVATH_SMTP_USER");
    m.smtp_pass = env_text(get, "MORVATH_SMTP_PASS");
    m.from = env_text(get, "MORVATH_SMTP_FROM");
    m.dir = env_text(get, "MORVATH_MAIL_DIR");
    if (!m.smtp_url.empty()) {
        if (m.smtp_url.rfind("smtp://", 0) != 0 && m.smtp_url.rfind("smtps://", 0) != 0)
            r.errors.push_back("MORVATH_SMTP_URL muss mit smtp:// oder smtps:// beginnen");
        if (m.from.empty()) r.errors.push_back("MORVATH_SMTP_FROM fehlt (Absenderadresse)");
        if (m.smtp_user.empty() != m.smtp_pass.empty())
            r.errors.push_back("MORVATH_SMTP_USER und MORVATH_SMTP_PASS gehören zusammen");
        if (!m.dir.empty()) r.notes.push_back("MORVATH_SMTP_URL ist gesetzt — MORVATH_MAIL_DIR wird nicht benutzt");
        // SMTP wins over the mail directory, so only one way of delivery stays set.
        m.dir.clear();
    }
    if (has_line_break(m.from) || has_line_break(m.smtp_url))
        r.errors.push_back("MORVATH_SMTP_FROM / MORVATH_SMTP_URL dürfen keinen Zeilenumbruch enthalten");

    GameServerConfig& s = c.servers;
    s.command = env_text(get, "MORVATH_GAME_SERVER_CMD");
    s.fixed = split_list(env_text(get, "MORVATH_GAME_SERVERS"));
    s.secret = env_text(get, SECRET_ENV);
    s.home = c.data_dir + "/game-server";
    if (!s.fixed.empty()) {
        for (const auto& url : s.fixed)
            if (!parse_ws_url(url)) r.errors.push_back("MORVATH_GAME_SERVERS: keine ws://-Adresse: " + url);
        if (s.secret.empty()) r.errors.push_back("MORVATH_GAME_SERVERS braucht MORVATH_SERVER_SECRET");
        if (has_line_break(s.secret)) r.errors.push_back("MORVATH_SERVER_SECRET enthält einen Zeilenumbruch");
        if (!s.command.empty()) r.notes.push_back("MORVATH_GAME_SERVERS ist gesetzt — MORVATH_GAME_SERVER_CMD wird nicht benutzt");
    }
    // Has to run before on() is asked, since that looks at the URL read here. Its faults join the
    // same error list.
    read_allocator_config(get, s.allocator, r.errors);
    if (s.allocator.on()) {
        // Two sources of addresses at once are an error, whereas a command left set beside either
        // one only earns a note.
        if (!s.fixed.empty()) r.errors.push_back("MORVATH_GAME_SERVERS und MORVATH_ALLOCATOR_URL schließen sich aus");
        if (s.secret.empty()) r.errors.push_back("MORVATH_ALLOCATOR_URL braucht MORVATH_SERVER_SECRET");
        if (has_line_break(s.secret)) r.errors.push_back("MORVATH_SERVER_SECRET enthält einen Zeilenumbruch");
        if (!s.command.empty()) r.notes.push_back("MORVATH_ALLOCATOR_URL ist gesetzt — MORVATH_GAME_SERVER_CMD wird nicht benutzt");
    }
    return r;
}

}  // namespace mv
