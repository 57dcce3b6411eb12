#pragma once
// The lobby's one SQLite database: schema migrations by user_version, WAL, and a thin statement
// wrapper that only ever binds values, so no text from a player is ever part of SQL.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mv {

// Any failure SQLite reports that the caller did not ask to handle itself.
struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens (creating it owner-only when missing) and migrates to the newest schema. False with
    // the reason in `err`, also for a database written by a newer lobby than this one.
    bool open(const std::string& path, std::string& err);
    void close();
    bool is_open() const { return db_ != nullptr; }

    void exec(const char* sql);  // statements without parameters only
    int schema_version();
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// The newest schema this build knows.
int db_schema_version();

class Stmt {
public:
    Stmt(Db& db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameters are numbered from 1, as in SQL.
    Stmt& bind(int i, std::int64_t v);
    Stmt& bind(int i, std::string_view text);
    Stmt& bind_blob(int i, std::string_view bytes);

    // True while there is a row to read.
    bool step();
    // Runs a statement that returns no rows; false only for a constraint violation (a duplicate).
    bool run();
    void reset();

    std::int64_t int64(int col);
    std::string text(int col);
    std::string blob(int col);
    bool is_null(int col);

private:
    Db& db_;
    sqlite3_stmt* st_ = nullptr;
};

// Everything between construction and commit() is one transaction; without commit() it is
// rolled back, so an exception in the middle never leaves half a change behind. Inside an open
// transaction it is a savepoint of that one: rolled back alone, committed with the outer one.
class Tx {
public:
    explicit Tx(Db& db);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit();

private:
    Db& db_;
    bool nested_ = false;
    bool done_ = false;
};

std::int64_t last_insert_id(Db& db);
int changes(Db& db);

}  // namespace mv
