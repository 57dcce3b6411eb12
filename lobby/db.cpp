#include "lobby/db.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace mv {

namespace {

// One entry per schema version; entry i turns version i into version i + 1. Released entries
// are never edited: a change is a new entry.
const char* const MIGRATIONS[] = {
    // 1: accounts, login tokens, e-mail codes, friends, friend requests, chat.
    R"sql(
    CREATE TABLE accounts(
        id INTEGER PRIMARY KEY,
        nick TEXT NOT NULL,
        nick_key TEXT NOT NULL UNIQUE,
        email TEXT NOT NULL,
        email_key TEXT NOT NULL UNIQUE,
        pass_hash TEXT NOT NULL,
        verified INTEGER NOT NULL DEFAULT 0,
        kills INTEGER NOT NULL DEFAULT 0,
        deaths INTEGER NOT NULL DEFAULT 0,
        stats_due INTEGER NOT NULL DEFAULT 0,
        created INTEGER NOT NULL);
    CREATE TABLE tokens(
        hash BLOB PRIMARY KEY,
        account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        used INTEGER NOT NULL);
    CREATE INDEX tokens_account ON tokens(account);
    CREATE TABLE codes(
        account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL,
        hash BLOB NOT NULL,
        expires INTEGER NOT NULL,
        tries INTEGER NOT NULL DEFAULT 0,
        sent INTEGER NOT NULL,
        PRIMARY KEY(account, purpose));
    CREATE TABLE friends(
        a INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        b INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        since INTEGER NOT NULL,
        PRIMARY KEY(a, b));
    CREATE INDEX friends_b ON friends(b);
    CREATE TABLE requests(
        sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        target INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        PRIMARY KEY(sender, target));
    CREATE INDEX requests_target ON requests(target);
    CREATE TABLE messages(
        id INTEGER PRIMARY KEY,
        sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        target INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        body TEXT NOT NULL,
        ts INTEGER NOT NULL,
        unread INTEGER NOT NULL DEFAULT 1);
    CREATE INDEX messages_pair ON messages(sender, target, id);
    CREATE INDEX messages_unread ON messages(target, unread);
    )sql",
    // 2: confusable skeletons of names (filled in by the lobby, which has the tables for them),
    // and counting windows that outlive a restart (lockouts, mail counts).
    R"sql(
    ALTER TABLE accounts ADD COLUMN nick_skel TEXT NOT NULL DEFAULT '';
    CREATE INDEX accounts_skel ON accounts(nick_skel);
    CREATE TABLE windows(
        key TEXT PRIMARY KEY,
        start INTEGER NOT NULL,
        count INTEGER NOT NULL,
        ends INTEGER NOT NULL);
    CREATE INDEX windows_ends ON windows(ends);
    )sql",
    // 3: names held by registrations with an address that has an account (they hold a name as
    // long as a real unconfirmed registration would), the addresses each account logged in
    // from, and when a match's statistics began and ended and the kills its server counted
    // (-1: none heard).
    R"sql(
    CREATE TABLE held_names(
        nick TEXT NOT NULL,
        nick_key TEXT NOT NULL UNIQUE,
        nick_skel TEXT NOT NULL,
        email TEXT NOT NULL,
        pass_hash TEXT NOT NULL,
        created INTEGER NOT NULL);
    CREATE INDEX held_names_skel ON held_names(nick_skel);
    CREATE TABLE login_addrs(
        account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        addr TEXT NOT NULL,
        last INTEGER NOT NULL,
        PRIMARY KEY(account, addr));
    ALTER TABLE accounts ADD COLUMN stats_since INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE accounts ADD COLUMN stats_until INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE accounts ADD COLUMN stats_kills INTEGER NOT NULL DEFAULT -1;
    )sql",
};

constexpr int SCHEMA_VERSION = static_cast<int>(sizeof(MIGRATIONS) / sizeof(MIGRATIONS[0]));

std::string sqlite_error(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

int db_schema_version() { return SCHEMA_VERSION; }

Db::~Db() { close(); }

void Db::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Db::open(const std::string& path, std::string& err) {
    close();
    // SQLite gives its -wal and -shm files the mode of the database, so creating the file
    // owner-only first keeps all three private without touching the process umask.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "kann " + path + " nicht anlegen";
        return false;
    }
    ::close(fd);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        err = sqlite_error(db_);
        close();
        return false;
    }
    try {
        // An operator's backup or a look with the sqlite3 shell may hold a lock for a moment.
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA foreign_keys = ON");
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
        int have = schema_version();
        if (have > SCHEMA_VERSION) {
            err = "Datenbank stammt von einer neueren Lobby (Schema " + std::to_string(have) + ", kenne " +
                  std::to_string(SCHEMA_VERSION) + ")";
            close();
            return false;
        }
        for (int v = have; v < SCHEMA_VERSION; ++v) {
            Tx tx(*this);
            exec(MIGRATIONS[v]);
            // user_version takes no bound parameter; the value is our own integer.
            exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
            tx.commit();
        }
    } catch (const DbError& e) {
        err = e.what();
        close();
        return false;
    }
    return true;
}

void Db::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : sqlite_error(db_);
        sqlite3_free(msg);
        throw DbError(text);
    }
}

int Db::schema_version() {
    Stmt st(*this, "PRAGMA user_version");
    return st.step() ? static_cast<int>(st.int64(0)) : 0;
}

Stmt::Stmt(Db& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &st_, nullptr) != SQLITE_OK) throw DbError(sqlite_error(db.handle()));
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, std::int64_t v) {
    if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) throw DbError(sqlite_error(db_.handle()));
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view text) {
    if (sqlite3_bind_text64(st_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw DbError(sqlite_error(db_.handle()));
    return *this;
}

Stmt& Stmt::bind_blob(int i, std::string_view bytes) {
    if (sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        throw DbError(sqlite_error(db_.handle()));
    return *this;
}

bool Stmt::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError(sqlite_error(db_.handle()));
}

bool Stmt::run() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        sqlite3_reset(st_);
        return false;
    }
    throw DbError(sqlite_error(db_.handle()));
}

void Stmt::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

std::int64_t Stmt::int64(int col) { return sqlite3_column_int64(st_, col); }

std::string Stmt::text(int col) {
    const unsigned char* p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::string Stmt::blob(int col) {
    const void* p = sqlite3_column_blob(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

bool Stmt::is_null(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Tx::Tx(Db& db) : db_(db), nested_(sqlite3_get_autocommit(db.handle()) == 0) {
    db_.exec(nested_ ? "SAVEPOINT tx" : "BEGIN IMMEDIATE");
}

Tx::~Tx() {
    if (done_) return;
    char* msg = nullptr;
    // Nothing to do if it fails: SQLite may have rolled back on its own already.
    sqlite3_exec(db_.handle(), nested_ ? "ROLLBACK TO tx; RELEASE tx" : "ROLLBACK", nullptr, nullptr, &msg);
    sqlite3_free(msg);
}

void Tx::commit() {
    db_.exec(nested_ ? "RELEASE tx" : "COMMIT");
    done_ = true;
}

std::int64_t last_insert_id(Db& db) { return sqlite3_last_insert_rowid(db.handle()); }

int changes(Db& db) { return sqlite3_changes(db.handle()); }

}  // namespace mv
