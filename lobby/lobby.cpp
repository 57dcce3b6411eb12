/*
 * Brings the lobby up in a fixed order, counts events in memory and in the database, and queues
 * answers to clients. open_lobby goes from folders to key, database, name skeletons, dummy hash
 * and worker objects, and stops at the first failure with a German text in err. RateWindow and the
 * stored_ functions share one window rule, but the counts of the first end with the process. The
 * send functions only append to lobby.out, which goes out later.
 */
#include "lobby/lobby.h"

#include <chrono>
#include <filesystem>

#include <sys/stat.h>

#include "base/files.h"
#include "lobby/console.h"
#include "lobby/names.h"
#include "lobby/secrets.h"

namespace mv {

namespace {

// The chmod follows on each call, not just when the folder is new, so wider rights from an earlier
// setup or the umask are narrowed at every start.
bool owner_only_dir(const std::string& dir, std::string& err) {
    if (!make_dirs(dir)) {
        err = "kann Ordner " + dir + " nicht anlegen";
        return false;
    }
    // The folder holds the database (password hashes, addresses) and the code key.
    if (::chmod(dir.c_str(), 0700) != 0) {
        err = "kann Rechte von " + dir + " nicht auf 0700 setzen";
        return false;
    }
    return true;
}

// Three outcomes: a readable file must hold a well-formed key, a file that exists but can't be
// read is an error, and only an absent one leads to a new key.
bool load_key(const std::string& path, std::string& key, std::string& err) {
    if (auto text = read_file(path)) {
        key = *text;
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        // 32 random bytes make 64 hex digits; the file written below adds a line feed, which the
        // loop above strips again. Uppercase digits are refused.
        if (key.size() != 64 || key.find_first_not_of("0123456789abcdef") != std::string::npos) {
            err = path + " ist beschädigt (erwartet: 64 Hexziffern)";
            return false;
        }
        return true;
    }
    // Writing a new key over an unreadable one would make every e-mail code hash stored under the
    // old key stop matching.
    if (file_exists(path)) {
        err = "kann " + path + " nicht lesen";
        return false;
    }
    key = random_hex(32);
    if (!write_file_private(path, key + "\n")) {
        err = "kann " + path + " nicht schreiben";
        return false;
    }
    return true;
}

// Accounts from before names had skeletons get theirs; names stay as they are, and two old names
// that happen to look alike both stay.
void fill_name_skeletons(Db& db) {
    // The rows are collected first and the SELECT is closed at the end of its block, because the
    // updates change the very column it filters on.
    std::vector<std::pair<std::int64_t, std::string>> todo;
    {
        Stmt st(db, "SELECT id, nick FROM accounts WHERE nick_skel = ''");
        while (st.step()) todo.emplace_back(st.int64(0), st.text(1));
    }
    if (todo.empty()) return;
    Tx tx(db);
    for (const auto& [id, nick] : todo) {
        Stmt up(db, "UPDATE accounts SET nick_skel = ? WHERE id = ?");
        // A nick that normalize_name turns down still gets a skeleton, made from its raw text.
        up.bind(1, name_skeleton(normalize_name(nick).value_or(nick))).bind(2, id).run();
    }
    tx.commit();
}

std::int64_t wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool relayed_type(std::string_view t) {
    return t == "s" || t == "ready" || t == "kick" || t == "endroom" || t == "ping";
}

// With a window of 60000 and max 3, events at 1000, 2000 and 3000 pass, one at 4000 is refused,
// and one at 61000 opens a new window. Refused events neither count nor prolong the window. A
// start in the future means the clock went back, and also opens a new one.
bool RateWindow::allow(std::int64_t now, std::int64_t window_ms, int max) {
    if (count == 0 || now - start >= window_ms || now < start) {
        start = now;
        count = 0;
    }
    if (count >= max) return false;
    ++count;
    return true;
}

// In a lapsed window allow() would start again from 0, so only a max of 0 or less refuses there.
bool RateWindow::full(std::int64_t now, std::int64_t window_ms, int max) const {
    if (count == 0 || now - start >= window_ms || now < start) return max <= 0;
    return count >= max;
}

int stored_count(Db& db, const std::string& key, std::int64_t now) {
    Stmt st(db, "SELECT count FROM windows WHERE key = ? AND start <= ? AND ends > ?");
    st.bind(1, key).bind(2, now).bind(3, now);
    return st.step() ? static_cast<int>(st.int64(0)) : 0;
}

// ?2 is now and ?3 the window's length. Every CASE reads the row as it was before the update, so
// setting start first doesn't disturb the tests after it. While a window runs its end stays put,
// and later events only raise the count.
void stored_add(Db& db, const std::string& key, std::int64_t now, std::int64_t window_ms) {
    // A lapsed window (or one from a clock set back) starts afresh with this event.
    Stmt st(db,
            "INSERT INTO windows(key, start, count, ends) VALUES(?1, ?2, 1, ?2 + ?3) ON CONFLICT(key) DO UPDATE SET "
            "start = CASE WHEN ends <= ?2 OR start > ?2 THEN ?2 ELSE start END, "
            "count = CASE WHEN ends <= ?2 OR start > ?2 THEN 1 ELSE count + 1 END, "
            "ends = CASE WHEN ends <= ?2 OR start > ?2 THEN ?2 + ?3 ELSE ends END");
    st.bind(1, key).bind(2, now).bind(3, window_ms).run();
}

void stored_clear(Db& db, const std::string& key) {
    Stmt st(db, "DELETE FROM windows WHERE key = ?");
    st.bind(1, key).run();
}

void stored_sub(Db& db, const std::string& key, std::int64_t now) {
    Stmt st(db, "UPDATE windows SET count = count - 1 WHERE key = ? AND count > 0 AND ends > ?");
    st.bind(1, key).bind(2, now).run();
}

// Changes no result: stored_count already reads these rows as 0, and stored_add would restart them
// at 1.
void stored_sweep(Db& db, std::int64_t now) {
    Stmt st(db, "DELETE FROM windows WHERE ends <= ?");
    st.bind(1, now).run();
}

bool open_lobby(Lobby& lobby, const LobbyConfig& cfg, std::string& err) {
    lobby.cfg = cfg;
    if (!secrets_init()) {
        err = "libsodium lässt sich nicht initialisieren";
        return false;
    }
    if (!owner_only_dir(cfg.data_dir, err)) return false;
    // A mail folder that exists already keeps its rights; only a missing one is created
    // owner-only, and with SMTP set the folder isn't touched.
    if (!cfg.mail.dir.empty() && !cfg.mail.smtp() && !std::filesystem::is_directory(cfg.mail.dir) &&
        !owner_only_dir(cfg.mail.dir, err))
        return false;
    if (cfg.servers.fixed.empty() && !cfg.servers.home.empty() && !owner_only_dir(cfg.servers.home, err)) return false;
    if (!load_key(cfg.data_dir + "/lobby.key", lobby.key, err)) return false;
    if (!lobby.db.open(cfg.data_dir + "/lobby.db", err)) return false;
    try {
        fill_name_skeletons(lobby.db);
    } catch (const DbError& e) {
        err = std::string("Datenbank: ") + e.what();
        return false;
    }
    // Made once with the lobby's own cost, so that checking against it takes as long as checking
    // a real account's password.
    if (auto dummy = hash_password(random_hex(16), cfg.cost)) lobby.dummy_hash = *dummy;
    else {
        err = "kann keinen Passwort-Hash erzeugen (zu wenig Speicher?)";
        return false;
    }
    // Mailer starts a thread when mail is on, so it's made after the last step that returns false.
    lobby.mailer = std::make_unique<Mailer>(cfg.mail);
    lobby.hasher = std::make_unique<Hasher>();
    if (!lobby.clock) lobby.clock = wall_clock_ms;
    return true;
}

// An exception from one continuation is reported and the rest still run; it counts as having run.
bool finish_hashing(Lobby& lobby, bool wait) {
    if (!lobby.hasher) return false;
    auto done = lobby.hasher->take_done(wait);
    for (auto& f : done) {
        try {
            f();
        } catch (const std::exception& e) {
            lobby_say(std::string("Fehler nach Passwortprüfung: ") + e.what());
        }
    }
    return !done.empty();
}

std::int64_t now_ms(const Lobby& lobby) { return lobby.clock ? lobby.clock() : wall_clock_ms(); }

void send_to(Lobby& lobby, int cid, Json msg) { lobby.out.emplace_back(cid, std::move(msg)); }

void send_info(Lobby& lobby, int cid, const std::string& text) { send_to(lobby, cid, Json{{"t", "info"}, {"msg", text}}); }

void send_auth_err(Lobby& lobby, int cid, const std::string& text, bool clear_token) {
    send_to(lobby, cid, Json{{"t", "auth_err"}, {"msg", text}, {"clear_token", clear_token}});
}

}  // namespace mv
