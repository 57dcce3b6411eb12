#include "lobby/accounts.h"

#include <algorithm>
#include <functional>
#include <memory>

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

// Guessing stays slow for every address, and a stranger's guesses lock out only the stranger:
// the player's own address keeps its tries unless a crowd of addresses guesses at once.
bool account_locked(Lobby& lobby, std::int64_t account, const std::string& addr) {
    std::int64_t now = now_ms(lobby);
    return stored_count(lobby.db, fail_key(account, addr), now) >= FAILS_PER_ADDRESS ||
           stored_count(lobby.db, fail_key(account), now) >= FAILS_PER_ACCOUNT;
}

// Every password check counts from the moment it is handed to the worker; a right password
// clears the address's count again. Counting only finished checks would let guesses sent side
// by side all get through before the first failure was noted.
void note_attempt(Lobby& lobby, std::int64_t account, const std::string& addr) {
    Tx tx(lobby.db);
    stored_add(lobby.db, fail_key(account, addr), now_ms(lobby), FAIL_WINDOW_MS);
    stored_add(lobby.db, fail_key(account), now_ms(lobby), FAIL_WINDOW_MS);
    tx.commit();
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
    return token;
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
    send_to(lobby, cid, Json{{"t", "logged_in"}, {"nick", a.nick}, {"token", token}, {"kills", a.kills}, {"deaths", a.deaths}});
    lobby_say("angemeldet: " + a.nick + " (#" + std::to_string(a.id) + ")");
    tell_friends(lobby, a.id);
}

enum class CodeSend { sent, too_soon, rationed, failed };

// Every mail counts against the account, the address that asked for it and the lobby as a
// whole, so neither one player's inbox nor the lobby's mail reputation can be flooded.
bool mail_allowed(Lobby& lobby, const Account& a, const std::string& addr) {
    std::int64_t now = now_ms(lobby);
    // Each new code brings five fresh tries: a code a minute would give a stranger thousands of
    // guesses a day at one account's reset code, and bury the address in mail.
    if (stored_count(lobby.db, mail_key(a.id), now) >= CODE_MAILS_PER_DAY) {
        lobby_say("keine weiteren Codes heute für " + a.nick + " (#" + std::to_string(a.id) + ")");
        return false;
    }
    RateWindow& by_addr = lobby.by_address[addr].code_mails;
    if (by_addr.full(now, DAY_MS, CODE_MAILS_PER_ADDRESS)) {
        lobby_say("keine weiteren Codes heute für Anfragen von " + addr);
        return false;
    }
    if (stored_count(lobby.db, MAIL_ALL_KEY, now) >= CODE_MAILS_ALL) {
        lobby_say("Tageshöchstzahl an Code-Mails erreicht (" + std::to_string(CODE_MAILS_ALL) + ")");
        return false;
    }
    by_addr.allow(now, DAY_MS, CODE_MAILS_PER_ADDRESS);
    Tx tx(lobby.db);
    stored_add(lobby.db, mail_key(a.id), now, DAY_MS);
    stored_add(lobby.db, MAIL_ALL_KEY, now, DAY_MS);
    tx.commit();
    return true;
}

CodeSend send_code(Lobby& lobby, const Account& a, const char* purpose, const std::string& addr) {
    std::int64_t now = now_s(lobby);
    {
        Stmt st(lobby.db, "SELECT sent FROM codes WHERE account = ? AND purpose = ?");
        st.bind(1, a.id).bind(2, purpose);
        if (st.step() && now - st.int64(0) < MAIL_GAP_S) return CodeSend::too_soon;
    }
    if (!mail_allowed(lobby, a, addr)) return CodeSend::rationed;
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
        return CodeSend::failed;
    }
    lobby_say(std::string(verify ? "Bestätigungscode" : "Reset-Code") + " verschickt an " + a.nick + " (#" +
              std::to_string(a.id) + ")");
    return CodeSend::sent;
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

// A name counts as taken when any account's name looks like it.
bool name_taken(Db& db, const std::string& nick) {
    Stmt st(db, "SELECT 1 FROM accounts WHERE nick_skel = ? OR nick_key = ? LIMIT 1");
    st.bind(1, name_skeleton(nick)).bind(2, ascii_lower(nick));
    return st.step();
}

// The address belongs to an account already. The player sees what a new registration shows;
// the owner gets a notice instead of a code, within the same mail limits as a code.
void answer_as_new(Lobby& lobby, int cid, Session& s, const std::string& email) {
    s.pending = 0;
    s.decoy = true;
    s.decoy_tries = CODE_TRIES;
    auto owner = account_by_email(lobby.db, email);
    if (owner && mail_allowed(lobby, *owner, s.addr)) {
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
    send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", email}});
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
        }
    }
    if (!a.id) {  // the address has an account
        if (confirmed) return send_auth_err(lobby, cid, T::EMAIL_TAKEN);
        return answer_as_new(lobby, cid, *s, email);
    }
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
    send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", email}});
}

struct PasswordCheck {
    bool ok = false;
    std::optional<std::string> rehash;  // the same password under the current limits
};

void finish_password_login(Lobby& lobby, int cid, std::int64_t id, const std::string& checked,
                           const PasswordCheck& r) {
    Session* s = live_session(lobby, cid);
    if (!r.ok) {
        if (s) send_auth_err(lobby, cid, T::LOGIN_FAILED);
        return;
    }
    if (!s) return;
    if (s->account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    auto a = account_by_id(lobby.db, id);
    // Deleted or given a new password while this one was checked.
    if (!a || a->pass_hash != checked) return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    stored_clear(lobby.db, fail_key(a->id, s->addr));  // the attempt was counted when it was handed over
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
        return send_to(lobby, cid, Json{{"t", "verify_needed"}, {"email", a->email}});
    }
    finish_login(lobby, cid, *s, *a, issue_token(lobby, a->id));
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
    if (by_addr.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_PER_ADDRESS) ||
        lobby.registrations.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_ALL)) {
        lobby_say("Registrierung abgewiesen: zu viele in der letzten Stunde" +
                  std::string(by_addr.full(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_PER_ADDRESS) ? " von " + s.addr : ""));
        return send_auth_err(lobby, cid, T::REGISTRATIONS_FULL);
    }
    auto hash = std::make_shared<std::optional<std::string>>();
    bool queued = hash_later(
        lobby, cid, s, HashKind::other, false,
        [hash, pass = *pass, cost = lobby.cfg.cost] { *hash = hash_password(pass, cost); },
        [&lobby, cid, nick, email, hash] { finish_register(lobby, cid, nick, email, *hash); });
    if (queued) {
        by_addr.allow(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_PER_ADDRESS);
        lobby.registrations.allow(now, REGISTRATION_WINDOW_MS, REGISTRATIONS_ALL);
    }
}

void on_verify(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (s.account) return send_auth_err(lobby, cid, T::ALREADY_IN);
    if (!auth_allowed(lobby, cid, s)) return;
    std::string code = trim(str_field(msg, "code").value_or(""));
    if (s.decoy) {
        if (code.empty()) return send_auth_err(lobby, cid, T::CODE_MISSING);
        if (s.decoy_tries > 0) --s.decoy_tries;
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
    if (s.decoy) return send_auth_err(lobby, cid, T::MAIL_WAIT);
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
    if (!a) return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    // Answered as a wrong password is, so that a lockout tells a stranger nothing.
    if (account_locked(lobby, a->id, s.addr)) return send_auth_err(lobby, cid, T::LOGIN_FAILED);
    auto check = std::make_shared<PasswordCheck>();
    bool queued = hash_later(
        lobby, cid, s, HashKind::login, false,
        [check, stored = a->pass_hash, pass = *pass, cost = lobby.cfg.cost] {
            check->ok = password_matches(stored, pass);
            if (check->ok && password_needs_rehash(stored, cost)) check->rehash = hash_password(pass, cost);
        },
        [&lobby, cid, id = a->id, stored = a->pass_hash, check] { finish_password_login(lobby, cid, id, stored, *check); });
    if (queued) note_attempt(lobby, a->id, s.addr);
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
    s.reset_email = email;
    // The answer is the same whether or not the address belongs to an account, so the reset form
    // cannot be used to find out who plays here.
    if (auto a = account_by_email(lobby.db, email)) {
        if (send_code(lobby, *a, "reset", s.addr) == CodeSend::failed)
            lobby_say("Reset-Code für " + a->nick + " (#" + std::to_string(a->id) + ") nicht verschickt");
    }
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
    if (!a) return answer_code_failure(lobby, cid, CodeCheck::wrong, left);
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
    std::int64_t kills = std::clamp<std::int64_t>(int_field(msg, "kills").value_or(0), 0, STATS_MAX_KILLS);
    std::int64_t deaths = int_field(msg, "deaths").value_or(0) > 0 ? 1 : 0;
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
    lobby_say("Runde gezählt: " + s.nick + " +" + std::to_string(kills) + " Kills" + (deaths ? ", gefallen" : ""));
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
    Stmt st(lobby.db, "UPDATE accounts SET stats_due = 1 WHERE id = ?");
    st.bind(1, account).run();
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
    tx.commit();
    stored_sweep(lobby.db, now_ms(lobby));
    // The mail window is the longest kept per address; once it has passed, every one has.
    std::erase_if(lobby.by_address, [&](const auto& kv) {
        const AddressRates& r = kv.second;
        return now_ms(lobby) - std::max({r.hashes.start, r.registrations.start, r.code_mails.start}) >= DAY_MS;
    });
    if (now_ms(lobby) - lobby.registrations.start >= REGISTRATION_WINDOW_MS) lobby.registrations = RateWindow{};
}

void close_idle(Lobby& lobby) {
    std::int64_t now = now_ms(lobby);
    for (auto& [cid, s] : lobby.sessions) {
        if (s.account || s.closing || s.hashing > 0) continue;
        bool awaits_code = s.pending || s.decoy || !s.reset_email.empty();
        if (now - s.since < (awaits_code ? CODE_TTL_S * 1000 : LOGIN_DEADLINE_MS)) continue;
        s.closing = true;
        lobby.to_close.push_back(cid);
    }
}

}  // namespace mv
