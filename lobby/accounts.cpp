#include "lobby/accounts.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "base/text.h"
#include "lobby/console.h"
#include "lobby/input.h"
#include "lobby/matches.h"
#include "lobby/names.h"
#include "lobby/secrets.h"
#include "lobby/social.h"
#include "lobby/texts.h"

namespace mv {

namespace {

namespace T = lobby_text;

constexpr std::int64_t AUTH_WINDOW_MS = 60 * 1000;  // per connection: password and code attempts
constexpr int AUTH_PER_WINDOW = 10;
constexpr std::size_t TOKEN_HEX = 64;
constexpr std::int64_t STATS_NOTE_WINDOW_MS = 60 * 1000;
constexpr std::int64_t DAY_MS = 24 * 3600 * 1000LL;

const char* const ACCOUNT_COLUMNS = "id, nick, email, pass_hash, verified, kills, deaths, stats_due";

std::optional<Account> read_account(Stmt& st) {
    if (!st.step()) return std::nullopt;
    Account a;
    a.id = st.int64(0);
    a.nick = st.text(1);
    a.email = st.text(2);
    a.pass_hash = st.text(3);
    a.verified = st.int64(4) != 0;
    a.kills = st.int64(5);
    a.deaths = st.int64(6);
    a.stats_due = st.int64(7) != 0;
    return a;
}

std::optional<Account> account_where(Db& db, const char* where, std::string_view value) {
    std::string sql = std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE " + where;
    Stmt st(db, sql.c_str());
    st.bind(1, value);
    return read_account(st);
}

// Per connection, so one client cannot keep the service hashing passwords for everyone.
bool auth_allowed(Lobby& lobby, int cid, Session& s, bool as_info = false) {
    if (s.auth_rate.allow(now_ms(lobby), AUTH_WINDOW_MS, AUTH_PER_WINDOW)) return true;
    if (as_info) send_info(lobby, cid, T::TOO_MANY_TRIES);
    else send_auth_err(lobby, cid, T::TOO_MANY_TRIES);
    return false;
}

std::string fail_key(std::int64_t account) { return "fail:" + std::to_string(account); }
std::string fail_key(std::int64_t account, const std::string& addr) { return fail_key(account) + "@" + addr; }
std::string mail_key(std::int64_t account) { return "mail:" + std::to_string(account); }
const std::string MAIL_ALL_KEY = "mail:*";

// A held name (see answer_as_new) is guarded like an account, so that its lockout tells nobody
// it is not one.
std::string held_fail_key(const std::string& nick_key) { return "fail:n:" + nick_key; }

// Guessing stays slow for every address, and a stranger's guesses lock out only the stranger:
// the player's own address keeps its tries unless a crowd of addresses guesses at once.
bool locked_out(Lobby& lobby, const std::string& key, const std::string& addr) {
    std::int64_t now = now_ms(lobby);
    return stored_count(lobby.db, key + "@" + addr, now) >= FAILS_PER_ADDRESS ||
           stored_count(lobby.db, key, now) >= FAILS_PER_ACCOUNT;
}
bool account_locked(Lobby& lobby, std::int64_t account, const std::string& addr) {
    return locked_out(lobby, fail_key(account), addr);
}

// Every password check counts from the moment it is handed to the worker; a right password
// takes its count back (note_success). Counting only finished checks would let guesses sent
// side by side all get through before the first failure was noted.
void note_attempt(Lobby& lobby, const std::string& key, const std::string& addr) {
    Tx tx(lobby.db);
    stored_add(lobby.db, key + "@" + addr, now_ms(lobby), FAIL_WINDOW_MS);
    stored_add(lobby.db, key, now_ms(lobby), FAIL_WINDOW_MS);
    tx.commit();
}
void note_attempt(Lobby& lobby, std::int64_t account, const std::string& addr) {
    note_attempt(lobby, fail_key(account), addr);
}

// Only wrong passwords lock anyone out: the owner logging in often is no attack. The address's
// earlier failures are forgiven as well, since it has shown it knows the password.
void note_success(Lobby& lobby, const std::string& key, const std::string& addr) {
    stored_clear(lobby.db, key + "@" + addr);
    stored_sub(lobby.db, key, now_ms(lobby));
}

// Ids of deleted accounts come back; what was counted against the old holder does not.
void forget_counts(Lobby& lobby, std::int64_t account) {
    Stmt st(lobby.db, "DELETE FROM windows WHERE key = ?1 OR key = ?2 OR substr(key, 1, length(?3)) = ?3");
    st.bind(1, fail_key(account)).bind(2, mail_key(account)).bind(3, fail_key(account) + "@").run();
    lobby.rates.erase(account);
}

std::string issue_token(Lobby& lobby, std::int64_t account) {
    std::string token = new_token();
    Stmt st(lobby.db, "INSERT INTO tokens(hash, account, created, used) VALUES(?, ?, ?, ?)");
    st.bind_blob(1, token_digest(token)).bind(2, account).bind(3, now_s(lobby)).bind(4, now_s(lobby)).run();
    // Every login makes a token; an account keeps only its most recently used ones, so logging
    // in over and over cannot fill the database.
    Stmt prune(lobby.db,
               "DELETE FROM tokens WHERE account = ?1 AND rowid NOT IN (SELECT rowid FROM tokens WHERE account = ?1 "
               "ORDER BY used DESC, rowid DESC LIMIT ?2)");
    prune.bind(1, account).bind(2, TOKENS_PER_ACCOUNT).run();
    return token;
}

// Where the account has been used from: a password reset asked for from one of these addresses
// draws on a ration strangers cannot use up.
void remember_address(Lobby& lobby, std::int64_t account, const std::string& addr) {
    Stmt st(lobby.db,
            "INSERT INTO login_addrs(account, addr, last) VALUES(?1, ?2, ?3) ON CONFLICT(account, addr) DO UPDATE SET "
            "last = ?3");
    st.bind(1, account).bind(2, addr).bind(3, now_s(lobby)).run();
    Stmt prune(lobby.db,
               "DELETE FROM login_addrs WHERE account = ?1 AND addr NOT IN (SELECT addr FROM login_addrs WHERE account = ?1 "
               "ORDER BY last DESC LIMIT ?2)");
    prune.bind(1, account).bind(2, LOGIN_ADDRESSES_KEPT).run();
}

bool logged_in_from(Lobby& lobby, std::int64_t account, const std::string& addr) {
    Stmt st(lobby.db, "SELECT 1 FROM login_addrs WHERE account = ? AND addr = ?");
    st.bind(1, account).bind(2, addr);
    return st.step();
}

// Each login tells every online friend; an account logging in many times a minute is stopped
// before its friends are flooded.
bool login_allowed(Lobby& lobby, int cid, std::int64_t account) {
    if (lobby.rates[account].logins.allow(now_ms(lobby), LOGIN_WINDOW_MS, LOGINS_PER_WINDOW)) return true;
    send_auth_err(lobby, cid, T::LOGINS_TOO_FAST);
    return false;
}

void revoke_token(Lobby& lobby, const std::string& hash) {
    if (hash.empty()) return;
    Stmt st(lobby.db, "DELETE FROM tokens WHERE hash = ?");
    st.bind_blob(1, hash).run();
}

// Takes over the account on this connection. An older connection of the same account is told
// and logged out; its token goes too, unless it is the very token used here (the same device
// coming back before the lobby noticed its old connection die).
void finish_login(Lobby& lobby, int cid, Session& s, const Account& a, const std::string& token) {
    std::string hash = token_digest(token);
    auto it = lobby.online.find(a.id);
    if (it != lobby.online.end() && it->second != cid) {
        int old_cid = it->second;
        Session& old = lobby.sessions[old_cid];
        if (old.token_hash != hash) revoke_token(lobby, old.token_hash);
        send_to(lobby, old_cid, Json{{"t", "kicked_elsewhere"}});
        end_session(lobby, old_cid, old, false);
        lobby_say(a.nick + " (#" + std::to_string(a.id) + ") anderswo angemeldet — alte Verbindung abgemeldet");
    }
    s.account = a.id;
    s.nick = a.nick;
    s.token_hash = hash;
    s.pending = 0;
    s.decoy = false;
    s.reset_email.clear();
    lobby.online[a.id] = cid;
    remember_address(lobby, a.id, s.addr);
    send_to(lobby, cid, Json{{"t", "logged_in"}, {"nick", a.nick}, {"token", token}, {"kills", a.kills}, {"deaths", a.deaths}});
    lobby_say("angemeldet: " + a.nick + " (#" + std::to_string(a.id) + ")");
    tell_friends(lobby, a.id);
}

enum class CodeSend { sent, too_soon, rationed, failed };

// The account's and the lobby's share of a mail: checked and, when there is room, counted.
bool account_mail_allowed(Lobby& lobby, const Account& a) {
    std::int64_t now = now_ms(lobby);
    // Each new code brings five fresh tries: a code a minute would give a stranger thousands of
    // guesses a day at one account's reset code, and bury the address in mail.
    if (stored_count(lobby.db, mail_key(a.id), now) >= CODE_MAILS_PER_DAY) {
        lobby_say("keine weiteren Codes heute für " + a.nick + " (#" + std::to_string(a.id) + ")");
        return false;
    }
    if (stored_count(lobby.db, MAIL_ALL_KEY, now) >= CODE_MAILS_ALL) {
        lobby_say("Tageshöchstzahl an Code-Mails erreicht (" + std::to_string(CODE_MAILS_ALL) + ")");
        return false;
    }
    Tx tx(lobby.db);
    stored_add(lobby.db, mail_key(a.id), now, DAY_MS);
    stored_add(lobby.db, MAIL_ALL_KEY, now, DAY_MS);
    tx.commit();
    return true;
}

// Every mail counts against the account, the address that asked for it and the lobby as a
// whole, so neither one player's inbox nor the lobby's mail reputation can be flooded.
bool mail_allowed(Lobby& lobby, const Account& a, const std::string& addr) {
    std::int64_t now = now_ms(lobby);
    RateWindow& by_addr = lobby.by_address[addr].code_mails;
    if (by_addr.full(now, DAY_MS, CODE_MAILS_PER_ADDRESS)) {
        lobby_say("keine weiteren Codes heute für Anfragen von " + addr);
        return false;
    }
    if (!account_mail_allowed(lobby, a)) return false;
    by_addr.allow(now, DAY_MS, CODE_MAILS_PER_ADDRESS);
    return true;
}

// A new code for the account, stored and handed to the mailer. False when the mailer will not
// take it (the code is dropped again).
bool queue_code(Lobby& lobby, const Account& a, const char* purpose) {
    std::int64_t now = now_s(lobby);
    std::string code = new_code();
    {
        Stmt st(lobby.db,
                "INSERT OR REPLACE INTO codes(account, purpose, hash, expires, tries, sent) VALUES(?, ?, ?, ?, 0, ?)");
        st.bind(1, a.id).bind(2, purpose).bind_blob(3, code_digest(lobby.key, a.id, purpose, code));
        st.bind(4, now + CODE_TTL_S).bind(5, now).run();
    }
    bool verify = std::string_view(purpose) == "verify";
    Mail mail;
    mail.to = a.email;
    if (verify) {
        mail.subject = "Morvath: dein Bestätigungscode";
        mail.body = "Hallo " + a.nick + ",\n\ndein Code für Morvath: " + code +
                    "\n\nGib ihn im Spiel ein, um dein Konto zu bestätigen. Er gilt 15 Minuten.\n"
                    "Wenn du dich nicht registriert hast, ignoriere diese E-Mail einfach.\n";
    } else {
        mail.subject = "Morvath: Passwort zurücksetzen";
        mail.body = "Hallo " + a.nick + ",\n\ndein Code zum Zurücksetzen des Passworts: " + code +
                    "\n\nEr gilt 15 Minuten. Wenn du das nicht angefordert hast, ignoriere diese E-Mail —\n"
                    "dein Passwort bleibt dann, wie es ist.\n";
    }
    if (!lobby.mailer->send(mail)) {
        Stmt st(lobby.db, "DELETE FROM codes WHERE account = ? AND purpose = ?");
        st.bind(1, a.id).bind(2, purpose).run();
        return false;
    }
    lobby_say(std::string(verify ? "Bestätigungscode" : "Reset-Code") + " verschickt an " + a.nick + " (#" +
              std::to_string(a.id) + ")");
    return true;
}

CodeSend send_code(Lobby& lobby, const Account& a, const char* purpose, const std::string& addr) {
    {
        Stmt st(lobby.db, "SELECT sent FROM codes WHERE account = ? AND purpose = ?");
        st.bind(1, a.id).bind(2, purpose);
        if (st.step() && now_s(lobby) - st.int64(0) < MAIL_GAP_S) return CodeSend::too_soon;
    }
    if (!mail_allowed(lobby, a, addr)) return CodeSend::rationed;
    return queue_code(lobby, a, purpose) ? CodeSend::sent : CodeSend::failed;
}

enum class CodeCheck { ok, wrong, expired, used_up };

// Every wrong try counts; the fifth uses the code up, and only a new mail brings a new one. A
// right code is spent unless `keep`: then the caller spends it later with spend_code.
CodeCheck check_code(Lobby& lobby, std::int64_t account, const char* purpose, const std::string& code, int& left,
                     bool keep = false) {
    Stmt st(lobby.db, "SELECT hash, expires, tries FROM codes WHERE account = ? AND purpose = ?");
    st.bind(1, account).bind(2, purpose);
    if (!st.step()) return CodeCheck::expired;
    std::string hash = st.blob(0);
    std::int64_t expires = st.int64(1);
    int tries = static_cast<int>(st.int64(2));
    if (now_s(lobby) >= expires) {
        Stmt del(lobby.db, "DELETE FROM codes WHERE account = ? AND purpose = ?");
        del.bind(1, account).bind(2, purpose).run();
        return CodeCheck::expired;
    }
    if (tries >= CODE_TRIES) return CodeCheck::used_up;
    if (same_bytes(hash, code_digest(lobby.key, account, purpose, code))) {
        if (keep) return CodeCheck::ok;
        Stmt del(lobby.db, "DELETE FROM codes WHERE account = ? AND purpose = ?");
        del.bind(1, account).bind(2, purpose).run();
        return CodeCheck::ok;
    }
    Stmt up(lobby.db, "UPDATE codes SET tries = tries + 1 WHERE account = ? AND purpose = ?");
    up.bind(1, account).bind(2, purpose).run();
    left = CODE_TRIES - tries - 1;
    return left > 0 ? CodeCheck::wrong : CodeCheck::used_up;
}

void answer_code_failure(Lobby& lobby, int cid, CodeCheck r, int left) {
    if (r == CodeCheck::wrong)
        send_auth_err(lobby, cid, "Code falsch — noch " + std::to_string(left) + (left == 1 ? " Versuch." : " Versuche."));
    else if (r == CodeCheck::used_up) send_auth_err(lobby, cid, T::CODE_USED_UP);
    else send_auth_err(lobby, cid, T::CODE_EXPIRED);
}

// False when the code was used or replaced since it was checked.
bool spend_code(Lobby& lobby, std::int64_t account, const char* purpose, const std::string& code) {
    Stmt del(lobby.db, "DELETE FROM codes WHERE account = ? AND purpose = ? AND hash = ? AND expires > ?");
    del.bind(1, account).bind(2, purpose).bind_blob(3, code_digest(lobby.key, account, purpose, code)).bind(4, now_s(lobby));
    del.run();
    return changes(lobby.db) > 0;
}

bool has_live_code(Lobby& lobby, std::int64_t account, const char* purpose) {
    Stmt st(lobby.db, "SELECT 1 FROM codes WHERE account = ? AND purpose = ? AND expires > ? AND tries < ?");
    st.bind(1, account).bind(2, purpose).bind(3, now_s(lobby)).bind(4, CODE_TRIES);
    return st.step();
}

Session* live_session(Lobby& lobby, int cid) {
    auto it = lobby.sessions.find(cid);
    return it == lobby.sessions.end() ? nullptr : &it->second;
}

// Hands a password job to the worker. An address past its hashing budget is asked to wait;
// when the queue (or the address's or the kind's share of it) is full, to retry.
bool hash_later(Lobby& lobby, int cid, Session& s, HashKind kind, bool as_info, std::function<void()> work,
                std::function<void()> done) {
    auto refuse = [&](const char* text) {
        if (as_info) send_info(lobby, cid, text);
        else send_auth_err(lobby, cid, text);
        return false;
    };
    if (!lobby.by_address[s.addr].hashes.allow(now_ms(lobby), HASH_WINDOW_MS, HASHES_PER_ADDRESS))
        return refuse(T::TOO_MANY_TRIES);
    auto finished = [&lobby, cid, done = std::move(done)] {
        if (Session* live = live_session(lobby, cid)) --live->hashing;
        done();
    };
    if (!lobby.hasher->submit(s.addr, kind, std::move(work), std::move(finished))) return refuse(T::BUSY);
    ++s.hashing;
    return true;
}

// A name counts as taken when any account's name, or a name held by a registration, looks
// like it.
bool name_taken(Db& db, const std::string& nick) {
    std::string skel = name_skeleton(nick), key = ascii_lower(nick);
    Stmt st(db, "SELECT 1 FROM accounts WHERE nick_skel = ?1 OR nick_key = ?2 UNION ALL "
                "SELECT 1 FROM held_names WHERE nick_skel = ?1 OR nick_key = ?2 LIMIT 1");
    st.bind(1, skel).bind(2, key);
    return st.step();
}

struct HeldName {
    std::string key;
    std::string email;
    std::string pass_hash;
};

std::optional<HeldName> held_where(Db& db, const std::string& key) {
    Stmt st(db, "SELECT nick_key, email, pass_hash FROM held_names WHERE nick_key = ?");
    st.bind(1, key);
    if (!st.step()) return std::nullopt;
    return HeldName{st.text(0), st.text(1), st.text(2)};
}

// Found the way account_by_nick finds an account.
std::optional<HeldName> held_by_nick(Db& db, std::string_view nick) {
    auto normalized = normalize_name(nick);
    if (normalized && *normalized != nick)
        if (auto h = held_where(db, ascii_lower(*normalized))) return h;
    return held_where(db, ascii_lower(nick));
}

// A connection waiting for a mailed code may stay past the login deadline, as long as the code
// lives. Such places are few, per address and in all, so that asking for a code is no cheaper
// way to hold the lobby's connections than any other: past them, the connection keeps the
// ordinary deadline. When all are taken, the address holding the most gives up its oldest to a
// newcomer holding fewer, so a crowd of addresses cannot keep one player from waiting for a code.
void grant_wait(Lobby& lobby, Session& s) {
    if (s.waits_since) return;
    int here = 0, all = 0;
    std::map<std::string, int> by_addr;
    for (const auto& [cid, o] : lobby.sessions) {
        if (!o.waits_since || o.account || o.closing) continue;
        ++all;
        ++by_addr[o.addr];
        here += o.addr == s.addr;
    }
    int all_max = std::max(1, lobby.cfg.max_clients / 4);
    if (all >= all_max && here < WAITS_PER_ADDRESS) {
        auto crowd = std::max_element(by_addr.begin(), by_addr.end(),
                                      [](const auto& x, const auto& y) { return x.second < y.second; });
        if (crowd != by_addr.end() && crowd->second > here + 1) {
            Session* oldest = nullptr;
            for (auto& [cid, o] : lobby.sessions)
                if (o.waits_since && !o.account && !o.closing && o.addr == crowd->first &&
                    (!oldest || o.waits_since < oldest->waits_since))
                    oldest = &o;
            oldest->waits_since = 0;
            --all;
        }
    }
    if (here >= WAITS_PER_ADDRESS || all >= all_max) {
        if (lobby.notes.allow(now_ms(lobby), 60 * 1000, 1))
            lobby_say("Wartezeit auf Code nicht verlängert (" +
                      (here >= WAITS_PER_ADDRESS ? "schon " + std::to_string(here) + " von " + s.addr
                                                 : "schon " + std::to_string(all) + " insgesamt") +
                      ")");
        return;
    }
    s.waits_since = now_ms(lobby);
}

// The address belongs to an account already. The player sees what a new registration shows, and
// the name is held as long as a real unconfirmed registration would hold it; the owner gets a
// notice instead of a code, within the owner's mail limits.
void answer_as_new(Lobby& lobby, int cid, Session& s, const std::string& email) {
    std::int64_t now = now_ms(lobby);
    s.pending = 0;
    s.decoy = true;
    s.decoy_tries = CODE_TRIES;
    s.decoy_email = email;
    s.decoy_mailed = now;
    s.decoy_mails = 1;
    // What the code of a new registration costs the address that asked for it.
    lobby.by_address[s.addr].code_mails.allow(now, DAY_MS, CODE_MAILS_PER_ADDRESS);
    auto owner = account_by_email(lobby.db, email);
    if (owner && account_mail_allowed(lobby, *owner)) {
        Mail mail;
        mail.to = owner->email;
        mail.subject = "Morvath: Registrierung mit deiner E-Mail-Adresse";
        mail.body = "Hallo " + owner->nick +
                    ",\n\njemand hat versucht, mit dieser E-Mail-Adresse ein neues Morvath-Konto anzulegen.\n"
                    "Du hast hier schon ein Konto (" + owner->nick + "); es bleibt, wie es ist.\n"
                    "Passwort vergessen? Im Spiel unter \"Passwort vergessen\" bekommst du einen Code.\n"
                    "Warst du das nicht, kannst du diese E-Mail ignorieren.\n";
        if (lobby.mailer->send(mail))
            lobby_say("Hinweis verschickt an " + owner->nick + " (#" + std::to_string(owner->id) +
                      "): Registrierung mit seiner Adresse versucht");
    }
    grant_wait(lobby, s);
    send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", email}});
}

// What a real registration waiting for its code answers to a right password.
void answer_held_login(Lobby& lobby, int cid, Session& s, const HeldName& held) {
    s.decoy = true;
    s.decoy_tries = CODE_TRIES;
    s.decoy_email = held.email;
    s.decoy_mailed = now_ms(lobby);
    s.decoy_mails = 1;
    grant_wait(lobby, s);
    send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", held.email}});
}

void finish_register(Lobby& lobby, int cid, const std::string& nick, const std::string& email,
                     const std::optional<std::string>& hash) {
    Session* s = live_session(lobby, cid);
    if (!s) return;  // gone before the password was hashed: nothing is created
    if (s->account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!hash) return send_auth_err(lobby, cid, T::SERVER_ERROR);

    // Without any mail delivery there is no way to confirm an address, so none is asked for.
    bool confirmed = !lobby.cfg.mail.enabled();
    Account a;
    {
        // The name is checked again inside the transaction: another registration may have taken
        // it, or a look-alike of it, while this password was hashed.
        Tx tx(lobby.db);
        if (name_taken(lobby.db, nick)) return send_auth_err(lobby, cid, T::NICK_TAKEN);
        Stmt st(lobby.db,
                "INSERT INTO accounts(nick, nick_key, email, email_key, pass_hash, verified, created, nick_skel) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, nick).bind(2, ascii_lower(nick)).bind(3, email).bind(4, ascii_lower(email));
        st.bind(5, *hash).bind(6, confirmed ? 1 : 0).bind(7, now_s(lobby)).bind(8, name_skeleton(nick));
        if (st.run()) {
            a.id = last_insert_id(lobby.db);
            tx.commit();
        } else if (!confirmed) {
            // The address has an account: the name is held all the same.
            Stmt held(lobby.db,
                      "INSERT INTO held_names(nick, nick_key, nick_skel, email, pass_hash, created) VALUES(?, ?, ?, ?, ?, ?)");
            held.bind(1, nick).bind(2, ascii_lower(nick)).bind(3, name_skeleton(nick)).bind(4, email);
            held.bind(5, *hash).bind(6, now_s(lobby));
            if (!held.run()) return send_auth_err(lobby, cid, T::NICK_TAKEN);
            tx.commit();
            return answer_as_new(lobby, cid, *s, email);
        }
    }
    if (!a.id) return send_auth_err(lobby, cid, T::EMAIL_TAKEN);
    forget_counts(lobby, a.id);
    a.nick = nick;
    a.email = email;
    a.verified = confirmed;
    lobby_say("Konto angelegt: " + nick + " (#" + std::to_string(a.id) + ")");
    if (confirmed) return finish_login(lobby, cid, *s, a, issue_token(lobby, a.id));

    if (send_code(lobby, a, "verify", s->addr) == CodeSend::failed) {
        // Nobody could ever confirm it, and it would block the name and the address for a day.
        Stmt del(lobby.db, "DELETE FROM accounts WHERE id = ?");
        del.bind(1, a.id).run();
        return send_auth_err(lobby, cid, T::MAIL_FAILED);
    }
    s->pending = a.id;
    grant_wait(lobby, *s);
    send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", email}});
}

struct PasswordCheck {
    bool ok = false;
    std::optional<std::string> rehash;  // the same password under the current limits
};

void finish_password_login(Lobby& lobby, int cid, const std::string& addr, std::int64_t id, const std::string& checked,
                           const PasswordCheck& r) {
    Session* s = live_session(lobby, cid);
    if (!r.ok) {
        if (s) send_auth_err(lobby, cid, T::LOGIN_FAILED);
        return;
    }
    note_success(lobby, fail_key(id), addr);
    if (!s) return;
    if (s->account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    auto a = account_by_id(lobby.db, id);
    // Deleted or given a new password while this one was checked.
    if (!a || a->pass_hash != checked) return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    if (r.rehash) {
        Stmt st(lobby.db, "UPDATE accounts SET pass_hash = ? WHERE id = ?");
        st.bind(1, *r.rehash).bind(2, a->id).run();
    }
    if (!a->verified) {
        // A registration left unconfirmed earlier: the old code still works, else a new one goes out.
        if (!has_live_code(lobby, a->id, "verify")) {
            CodeSend sent = send_code(lobby, *a, "verify", s->addr);
            if (sent == CodeSend::failed) return send_auth_err(lobby, cid, T::MAIL_FAILED);
            if (sent == CodeSend::rationed) return send_auth_err(lobby, cid, T::MAIL_RATIONED);
        }
        s->pending = a->id;
        grant_wait(lobby, *s);
        return send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", a->email}});
    }
    if (!login_allowed(lobby, cid, a->id)) return;
    finish_login(lobby, cid, *s, *a, issue_token(lobby, a->id));
}

void finish_held_login(Lobby& lobby, int cid, const std::string& addr, const std::string& key, bool ok) {
    Session* s = live_session(lobby, cid);
    if (!ok) {
        if (s) send_auth_err(lobby, cid, T::LOGIN_FAILED);
        return;
    }
    note_success(lobby, held_fail_key(key), addr);
    if (!s) return;
    if (s->account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    auto held = held_where(lobby.db, key);
    if (!held) return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    answer_held_login(lobby, cid, *s, *held);
}

void finish_reset(Lobby& lobby, int cid, std::int64_t id, const std::string& code,
                  const std::optional<std::string>& hash) {
    Session* s = live_session(lobby, cid);
    if (!s || s->reset_email.empty()) return;
    if (!hash) return send_auth_err(lobby, cid, T::SERVER_ERROR);
    auto a = account_by_id(lobby.db, id);
    if (!a || !spend_code(lobby, a->id, "reset", code)) return answer_code_failure(lobby, cid, CodeCheck::expired, 0);
    {
        // Whoever knew the old password may hold tokens: all of them go. The code came through
        // the address, so the address counts as confirmed.
        Tx tx(lobby.db);
        Stmt up(lobby.db, "UPDATE accounts SET pass_hash = ?, verified = 1 WHERE id = ?");
        up.bind(1, *hash).bind(2, a->id).run();
        Stmt del(lobby.db, "DELETE FROM tokens WHERE account = ?");
        del.bind(1, a->id).run();
        tx.commit();
    }
    stored_clear(lobby.db, fail_key(a->id, s->addr));
    s->reset_email.clear();
    lobby_say("Passwort zurückgesetzt: " + a->nick + " (#" + std::to_string(a->id) + ")");
    // A connection logged in with the old password goes the way of its token.
    auto live = lobby.online.find(a->id);
    if (live != lobby.online.end() && live->second != cid) {
        int old_cid = live->second;
        send_to(lobby, old_cid, Json{{"t", "kicked_elsewhere"}});
        end_session(lobby, old_cid, lobby.sessions[old_cid], true);
        lobby_say(a->nick + " (#" + std::to_string(a->id) + ") nach dem Zurücksetzen abgemeldet");
    }
    send_to(lobby, cid, Json{{"t", "reset_ok"}});
}

void finish_delete(Lobby& lobby, int cid, std::int64_t id, const std::string& checked, bool ok) {
    Session* s = live_session(lobby, cid);
    if (!ok) {
        if (s) send_info(lobby, cid, T::DELETE_WRONG);
        return;
    }
    if (!s || s->account != id) return;  // logged out meanwhile: nothing is deleted
    auto a = account_by_id(lobby.db, id);
    if (!a || a->pass_hash != checked) return send_info(lobby, cid, T::DELETE_WRONG);
    std::vector<std::int64_t> friends = friend_ids(lobby.db, a->id);
    end_session(lobby, cid, *s, false);
    {
        Tx tx(lobby.db);
        Stmt del(lobby.db, "DELETE FROM accounts WHERE id = ?");  // the rest follows by cascade
        del.bind(1, a->id).run();
        tx.commit();
    }
    forget_counts(lobby, a->id);
    for (std::int64_t f : friends) push_friends(lobby, f);
    lobby_say("Konto gelöscht: " + a->nick + " (#" + std::to_string(a->id) + ")");
    send_to(lobby, cid, Json{{"t", "account_deleted"}});
}

}  // namespace

std::optional<Account> account_by_id(Db& db, std::int64_t id) {
    std::string sql = std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE id = ?";
    Stmt st(db, sql.c_str());
    st.bind(1, id);
    return read_account(st);
}

std::optional<Account> account_by_nick(Db& db, std::string_view nick) {
    auto normalized = normalize_name(nick);
    if (normalized && *normalized != nick)
        if (auto a = account_where(db, "nick_key = ?", ascii_lower(*normalized))) return a;
    return account_where(db, "nick_key = ?", ascii_lower(nick));
}

std::optional<Account> account_by_email(Db& db, std::string_view email) {
    return account_where(db, "email_key = ?", ascii_lower(email));
}

void on_register(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string typed = trim(str_field(msg, "nick").value_or(""));
    std::string email = trim(str_field(msg, "email").value_or(""));
    auto pass = str_field(msg, "pass");
    std::string nick = normalize_name(typed).value_or("");
    if (auto problem = name_problem(nick)) {
        switch (*problem) {
            case NameProblem::length: return send_auth_err(lobby, cid, T::NICK_BAD);
            case NameProblem::characters: return send_auth_err(lobby, cid, T::NICK_CHARS);
            case NameProblem::marks: return send_auth_err(lobby, cid, T::NICK_MARKS);
            case NameProblem::mixed_scripts: return send_auth_err(lobby, cid, T::NICK_SCRIPTS);
        }
    }
    if (!email_ok(email)) return send_auth_err(lobby, cid, T::EMAIL_BAD);
    if (!pass || !password_ok(*pass)) return send_auth_err(lobby, cid, T::PASS_BAD);
    if (name_taken(lobby.db, nick)) return send_auth_err(lobby, cid, T::NICK_TAKEN);
    // Where codes are mailed, a taken address is answered like a free one (see answer_as_new);
    // without mail the player is logged in at once, so there is nothing to pretend.
    if (!lobby.cfg.mail.enabled() && account_by_email(lobby.db, email)) return send_auth_err(lobby, cid, T::EMAIL_TAKEN);
    std::int64_t now = now_ms(lobby);
    RateWindow& by_addr = lobby.by_address[s.addr].registrations;
    bool addr_full = by_addr.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_PER_ADDRESS);
    bool all_full = lobby.registrations.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_ALL);
    // Once a crowd of addresses has used up the hour's registrations, an address that has not
    // registered for a month still gets in, in a smaller lane of its own: a crowd that wants to
    // fill that too needs fresh addresses, each of which it can use only once a month.
    std::string reg_key = "reg:" + s.addr;
    bool newcomer = all_full && stored_count(lobby.db, reg_key, now) == 0 &&
                    !lobby.newcomer_registrations.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_NEWCOMERS);
    if (addr_full || (all_full && !newcomer)) {
        lobby_say("Registrierung abgewiesen: zu viele in der letzten Stunde" + std::string(addr_full ? " von " + s.addr : ""));
        return send_auth_err(lobby, cid, T::REGISTRATIONS_FULL);
    }
    auto hash = std::make_shared<std::optional<std::string>>();
    bool queued = hash_later(
        lobby, cid, s, HashKind::other, false,
        [hash, pass = *pass, cost = lobby.cfg.cost] { *hash = hash_password(pass, cost); },
        [&lobby, cid, nick, email, hash] { finish_register(lobby, cid, nick, email, *hash); });
    if (queued) {
        by_addr.allow(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_PER_ADDRESS);
        if (all_full) lobby.newcomer_registrations.allow(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_NEWCOMERS);
        else lobby.registrations.allow(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_ALL);
        stored_add(lobby.db, reg_key, now, REGISTERED_MEMORY_MS);
    }
}

void on_verify(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string code = trim(str_field(msg, "code").value_or(""));
    if (s.decoy) {
        // Every answer as a real registration's code would give it.
        if (code.empty()) return send_auth_err(lobby, cid, T::CODE_MISSING);
        if (now_ms(lobby) - s.decoy_mailed >= CODE_TTL_S * 1000) return answer_code_failure(lobby, cid, CodeCheck::expired, 0);
        if (s.decoy_tries <= 0) return answer_code_failure(lobby, cid, CodeCheck::used_up, 0);
        --s.decoy_tries;
        return answer_code_failure(lobby, cid, s.decoy_tries > 0 ? CodeCheck::wrong : CodeCheck::used_up, s.decoy_tries);
    }
    if (!s.pending) return send_auth_err(lobby, cid, T::NO_REGISTRATION);
    if (code.empty()) return send_auth_err(lobby, cid, T::CODE_MISSING);
    auto a = account_by_id(lobby.db, s.pending);
    if (!a) {
        s.pending = 0;
        return send_auth_err(lobby, cid, T::NO_REGISTRATION);
    }
    int left = 0;
    CodeCheck r = check_code(lobby, a->id, "verify", code, left);
    if (r != CodeCheck::ok) return answer_code_failure(lobby, cid, r, left);
    Stmt st(lobby.db, "UPDATE accounts SET verified = 1 WHERE id = ?");
    st.bind(1, a->id).run();
    a->verified = true;
    lobby_say("E-Mail bestätigt: " + a->nick + " (#" + std::to_string(a->id) + ")");
    finish_login(lobby, cid, s, *a, issue_token(lobby, a->id));
}

void on_resend(Lobby& lobby, int cid, Session& s, const Json&) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    if (s.decoy) {
        // As send_code answers for a real registration: a minute between codes, the address's
        // and the day's ration, then a fresh code with fresh tries.
        std::int64_t now = now_ms(lobby);
        if (now - s.decoy_mailed < MAIL_GAP_S * 1000) return send_auth_err(lobby, cid, T::MAIL_WAIT);
        RateWindow& by_addr = lobby.by_address[s.addr].code_mails;
        if (s.decoy_mails >= CODE_MAILS_PER_DAY || by_addr.full(now, DAY_MS, CODE_MAILS_PER_ADDRESS))
            return send_auth_err(lobby, cid, T::MAIL_RATIONED);
        by_addr.allow(now, DAY_MS, CODE_MAILS_PER_ADDRESS);
        ++s.decoy_mails;
        s.decoy_mailed = now;
        s.decoy_tries = CODE_TRIES;
        return send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", s.decoy_email}});
    }
    auto a = s.pending ? account_by_id(lobby.db, s.pending) : std::nullopt;
    if (!a) return send_auth_err(lobby, cid, T::NO_REGISTRATION);
    switch (send_code(lobby, *a, "verify", s.addr)) {
        case CodeSend::too_soon: return send_auth_err(lobby, cid, T::MAIL_WAIT);
        case CodeSend::rationed: return send_auth_err(lobby, cid, T::MAIL_RATIONED);
        case CodeSend::failed: return send_auth_err(lobby, cid, T::MAIL_FAILED);
        case CodeSend::sent: return send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", a->email}});
    }
}

void on_login(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string nick = trim(str_field(msg, "nick").value_or(""));
    auto pass = str_field(msg, "pass");
    if (nick.empty() || nick.size() > 64 || !pass || pass->size() > 1024)
        return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    auto a = account_by_nick(lobby.db, nick);
    auto held = a ? std::nullopt : held_by_nick(lobby.db, nick);
    std::string lock_key = a ? fail_key(a->id) : held ? held_fail_key(held->key) : "";
    // An unknown name and a locked-out address are answered as a wrong password is, after a
    // check against the dummy hash: the same answer in the same time, so that neither tells a
    // stranger whether the name exists or is locked.
    bool locked = !lock_key.empty() && locked_out(lobby, lock_key, s.addr);
    const std::string& stored = locked ? lobby.dummy_hash : a ? a->pass_hash : held ? held->pass_hash : lobby.dummy_hash;
    bool real = !locked && (a || held);
    auto check = std::make_shared<PasswordCheck>();
    std::function<void()> done;
    if (real && a)
        done = [&lobby, cid, addr = s.addr, id = a->id, stored, check] {
            finish_password_login(lobby, cid, addr, id, stored, *check);
        };
    else if (real)
        done = [&lobby, cid, addr = s.addr, key = held->key, check] { finish_held_login(lobby, cid, addr, key, check->ok); };
    else
        done = [&lobby, cid] {
            if (live_session(lobby, cid)) send_auth_err(lobby, cid, T::LOGIN_FAILED);
        };
    bool queued = hash_later(
        lobby, cid, s, HashKind::login, false,
        [check, stored, pass = *pass, cost = lobby.cfg.cost, rehash = real && a] {
            check->ok = password_matches(stored, pass);
            if (rehash && check->ok && password_needs_rehash(stored, cost)) check->rehash = hash_password(pass, cost);
        },
        std::move(done));
    if (queued && !lock_key.empty()) note_attempt(lobby, lock_key, s.addr);
}

void on_login_token(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string token = str_field(msg, "token").value_or("");
    if (token.size() != TOKEN_HEX) return send_auth_err(lobby, cid, T::TOKEN_INVALID, true);
    std::string hash = token_digest(token);
    std::int64_t account = 0;
    {
        Stmt st(lobby.db, "SELECT account, used FROM tokens WHERE hash = ?");
        st.bind_blob(1, hash);
        if (st.step() && now_s(lobby) - st.int64(1) < TOKEN_IDLE_S) account = st.int64(0);
    }
    auto a = account ? account_by_id(lobby.db, account) : std::nullopt;
    if (!a || !a->verified) {
        revoke_token(lobby, hash);
        return send_auth_err(lobby, cid, T::TOKEN_INVALID, true);
    }
    if (!login_allowed(lobby, cid, a->id)) return;
    Stmt st(lobby.db, "UPDATE tokens SET used = ? WHERE hash = ?");
    st.bind(1, now_s(lobby)).bind_blob(2, hash).run();
    // The client has the token already; it gets the same one back rather than a new one to lose.
    finish_login(lobby, cid, s, *a, token);
}

void on_reset_request(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (!lobby.cfg.mail.enabled()) return send_auth_err(lobby, cid, T::RESET_OFF);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string email = trim(str_field(msg, "email").value_or(""));
    if (!email_ok(email)) return send_auth_err(lobby, cid, T::EMAIL_BAD);
    // Every answer is the same whether or not the address belongs to an account, so the reset
    // form cannot be used to find out who plays here: the limits are kept per e-mail address,
    // known or not, and the mail itself is written off the answer's path.
    //
    // Requests from addresses the account has logged in from draw on the account's own daily
    // ration; everybody else's share one per e-mail address. Strangers asking again and again
    // use up only theirs, and the player still gets a code from home.
    std::int64_t now = now_ms(lobby);
    auto a = account_by_email(lobby.db, email);
    bool from_home = a && logged_in_from(lobby, a->id, s.addr);
    std::string ration = from_home ? mail_key(a->id) : "reset:" + ascii_lower(email);
    std::string gap = "gap:" + ration;
    if (stored_count(lobby.db, gap, now) > 0) return send_auth_err(lobby, cid, T::MAIL_WAIT);
    RateWindow& by_addr = lobby.by_address[s.addr].code_mails;
    if (by_addr.full(now, DAY_MS, CODE_MAILS_PER_ADDRESS) || stored_count(lobby.db, ration, now) >= CODE_MAILS_PER_DAY ||
        stored_count(lobby.db, MAIL_ALL_KEY, now) >= CODE_MAILS_ALL) {
        if (a) lobby_say("Reset-Code für " + a->nick + " (#" + std::to_string(a->id) + ") nicht verschickt: Tagesgrenze");
        return send_auth_err(lobby, cid, T::MAIL_RATIONED);
    }
    by_addr.allow(now, DAY_MS, CODE_MAILS_PER_ADDRESS);
    {
        Tx tx(lobby.db);
        stored_add(lobby.db, ration, now, DAY_MS);
        stored_add(lobby.db, MAIL_ALL_KEY, now, DAY_MS);
        stored_add(lobby.db, gap, now, MAIL_GAP_S * 1000);
        tx.commit();
    }
    if (a && !queue_code(lobby, *a, "reset")) return send_auth_err(lobby, cid, T::MAIL_FAILED);
    s.reset_email = email;
    s.reset_at = now;
    s.reset_misses = 0;
    grant_wait(lobby, s);
    send_to(lobby, cid, Json{{"t", "reset_sent"}, {"email", email}});
}

void on_reset_confirm(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (!lobby.cfg.mail.enabled()) return send_auth_err(lobby, cid, T::RESET_OFF);
    if (!auth_allowed(lobby, cid, s)) return;
    if (s.reset_email.empty()) return send_auth_err(lobby, cid, T::RESET_FIRST);
    std::string code = trim(str_field(msg, "code").value_or(""));
    auto pass = str_field(msg, "pass");
    if (code.empty() || !pass) return send_auth_err(lobby, cid, T::RESET_BAD);
    if (!password_ok(*pass)) return send_auth_err(lobby, cid, T::PASS_BAD);
    // The code is checked before anything is hashed, so that guesses cost the lobby no hashing;
    // a right code is spent only once the new password is hashed, so that a busy worker turning
    // the request away does not use it up.
    auto a = account_by_email(lobby.db, s.reset_email);
    int left = CODE_TRIES - 1;
    if (!a) {
        // Wrong codes for an address without an account run out and lapse as a real code's do.
        if (now_ms(lobby) - s.reset_at >= CODE_TTL_S * 1000) return answer_code_failure(lobby, cid, CodeCheck::expired, 0);
        left = CODE_TRIES - 1 - s.reset_misses;
        if (left >= 0) ++s.reset_misses;
        return answer_code_failure(lobby, cid, left > 0 ? CodeCheck::wrong : CodeCheck::used_up, std::max(left, 0));
    }
    CodeCheck r = check_code(lobby, a->id, "reset", code, left, true);
    if (r != CodeCheck::ok) return answer_code_failure(lobby, cid, r, left);
    auto hash = std::make_shared<std::optional<std::string>>();
    hash_later(
        lobby, cid, s, HashKind::other, false,
        [hash, pass = *pass, cost = lobby.cfg.cost] { *hash = hash_password(pass, cost); },
        [&lobby, cid, id = a->id, code, hash] { finish_reset(lobby, cid, id, code, *hash); });
}

void on_logout(Lobby& lobby, int cid, Session& s, const Json&) {
    if (s.account) {
        revoke_token(lobby, s.token_hash);
        lobby_say("abgemeldet: " + s.nick + " (#" + std::to_string(s.account) + ")");
        end_session(lobby, cid, s, true);
    }
    s.pending = 0;
    s.decoy = false;
    s.reset_email.clear();
    send_to(lobby, cid, Json{{"t", "logged_out"}});
}

void on_delete_account(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (!auth_allowed(lobby, cid, s, true)) return;
    auto a = account_by_id(lobby.db, s.account);
    if (!a) return;
    auto pass = str_field(msg, "pass");
    if (account_locked(lobby, a->id, s.addr)) return send_info(lobby, cid, T::DELETE_WRONG);
    if (!pass || pass->size() > 1024) return send_info(lobby, cid, T::DELETE_WRONG);
    auto ok = std::make_shared<bool>(false);
    bool queued = hash_later(
        lobby, cid, s, HashKind::other, true, [ok, stored = a->pass_hash, pass = *pass] { *ok = password_matches(stored, pass); },
        [&lobby, cid, id = a->id, stored = a->pass_hash, ok] { finish_delete(lobby, cid, id, stored, *ok); });
    if (queued) note_attempt(lobby, a->id, s.addr);
}

void on_report_stats(Lobby& lobby, int, Session& s, const Json& msg) {
    std::int64_t reported = std::clamp<std::int64_t>(int_field(msg, "kills").value_or(0), 0, STATS_MAX_KILLS);
    std::int64_t deaths = int_field(msg, "deaths").value_or(0) > 0 ? 1 : 0;
    // The client says how many it killed; the lobby believes no more than the match's length
    // allows (its end as the lobby saw it, or now when it did not see one).
    std::int64_t kills = reported;
    {
        Stmt st(lobby.db, "SELECT stats_since, stats_until, stats_kills FROM accounts WHERE id = ? AND stats_due = 1");
        st.bind(1, s.account);
        if (st.step()) {
            std::int64_t until = st.int64(1) ? st.int64(1) : now_s(lobby);
            std::int64_t length = std::clamp<std::int64_t>(until - st.int64(0), 0, STATS_MAX_MATCH_S);
            kills = std::min(reported, STATS_BASE_KILLS + length * STATS_KILLS_PER_MINUTE / 60);
            // The game server's own count, when it gave one, is the most a report can claim.
            if (st.int64(2) >= 0) kills = std::min(kills, st.int64(2));
            if (kills < reported)
                lobby_say("Rundenwertung von " + s.nick + ": " + counted(reported, "besiegter Gegner", "besiegte Gegner") +
                          " gemeldet, " + std::to_string(kills) + " in " + std::to_string(length) + " s möglich");
        }
    }
    // Counted only against a match this lobby started for the account, and only once.
    Tx tx(lobby.db);
    Stmt st(lobby.db,
            "UPDATE accounts SET kills = kills + ?, deaths = deaths + ?, stats_due = 0 WHERE id = ? AND stats_due = 1");
    st.bind(1, kills).bind(2, deaths).bind(3, s.account).run();
    bool counted = changes(lobby.db) > 0;
    tx.commit();
    if (!counted) {
        // Said once in a while, not for every report a client repeats.
        if (lobby.rates[s.account].stats.allow(now_ms(lobby), STATS_NOTE_WINDOW_MS, 1))
            lobby_say("Rundenwertung von " + s.nick + " ohne offenes Spiel — nicht gezählt");
        return;
    }
    lobby_say("Runde gezählt: " + s.nick + " +" + mv::counted(kills, "besiegter Gegner", "besiegte Gegner") + (deaths ? ", gefallen" : ""));
    tell_friends(lobby, s.account);
}

void end_session(Lobby& lobby, int cid, Session& s, bool tell) {
    if (s.match) leave_match(lobby, cid);
    if (!s.account) return;
    std::int64_t account = s.account;
    forget_offers(lobby, account);
    auto it = lobby.online.find(account);
    if (it != lobby.online.end() && it->second == cid) lobby.online.erase(it);
    s.account = 0;
    s.nick.clear();
    s.token_hash.clear();
    if (tell) tell_friends(lobby, account);
}

void grant_stats(Lobby& lobby, std::int64_t account) {
    Stmt st(lobby.db, "UPDATE accounts SET stats_due = 1, stats_since = ?, stats_until = 0, stats_kills = -1 WHERE id = ?");
    st.bind(1, now_s(lobby)).bind(2, account).run();
}

void end_stats(Lobby& lobby, std::int64_t account, std::optional<std::int64_t> server_kills) {
    Stmt st(lobby.db, "UPDATE accounts SET stats_until = ? WHERE id = ? AND stats_due = 1 AND stats_until = 0");
    st.bind(1, now_s(lobby)).bind(2, account).run();
    if (!server_kills || *server_kills < 0) return;
    Stmt k(lobby.db, "UPDATE accounts SET stats_kills = ? WHERE id = ? AND stats_due = 1");
    k.bind(1, *server_kills).bind(2, account).run();
}

void sweep_accounts(Lobby& lobby) {
    std::int64_t now = now_s(lobby);
    Tx tx(lobby.db);
    Stmt a(lobby.db, "DELETE FROM accounts WHERE verified = 0 AND created < ?");
    a.bind(1, now - UNVERIFIED_TTL_S).run();
    Stmt t(lobby.db, "DELETE FROM tokens WHERE used < ?");
    t.bind(1, now - TOKEN_IDLE_S).run();
    Stmt c(lobby.db, "DELETE FROM codes WHERE expires < ?");
    c.bind(1, now).run();
    Stmt h(lobby.db, "DELETE FROM held_names WHERE created < ?");
    h.bind(1, now - UNVERIFIED_TTL_S).run();
    tx.commit();
    stored_sweep(lobby.db, now_ms(lobby));
    // The mail window is the longest kept per address; once it has passed, every one has.
    std::erase_if(lobby.by_address, [&](const auto& kv) {
        const AddressRates& r = kv.second;
        return now_ms(lobby) - std::max({r.hashes.start, r.registrations.start, r.code_mails.start, r.join.start}) >= DAY_MS;
    });
    if (now_ms(lobby) - lobby.registrations.start >= REGISTRATION_WINDOW_MS) lobby.registrations = RateWindow{};
    if (now_ms(lobby) - lobby.newcomer_registrations.start >= REGISTRATION_WINDOW_MS)
        lobby.newcomer_registrations = RateWindow{};
}

void close_idle(Lobby& lobby) {
    std::int64_t now = now_ms(lobby);
    int closed = 0;
    for (auto& [cid, s] : lobby.sessions) {
        if (s.account || s.closing || s.hashing > 0) continue;
        bool awaits_code = s.waits_since && (s.pending || s.decoy || !s.reset_email.empty());
        std::int64_t deadline = awaits_code ? s.waits_since + CODE_TTL_S * 1000 : s.since + LOGIN_DEADLINE_MS;
        if (now < deadline) continue;
        s.closing = true;
        lobby.to_close.push_back(cid);
        ++closed;
    }
    if (closed > 0 && lobby.idle_notes.allow(now, 60 * 1000, 1))
        lobby_say(counted(closed, "Verbindung", "Verbindungen") + " ohne Anmeldung geschlossen");
}

}  // namespace mv
