#include "lobby/service.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "lobby/accounts.h"
#include "lobby/console.h"
#include "lobby/input.h"
#include "lobby/matches.h"
#include "lobby/social.h"
#include "lobby/texts.h"
#include "lobby/tls_front.h"

namespace mv {

namespace {

using Handler = void (*)(Lobby&, int, Session&, const Json&);

struct Route {
    const char* t;
    Handler fn;
    bool needs_login;
};

// Every message type a client may send. Anything else is ignored.
const Route ROUTES[] = {
    {"login_token", on_login_token, false},
    {"login", on_login, false},
    {"register", on_register, false},
    {"verify", on_verify, false},
    {"resend", on_resend, false},
    {"reset_request", on_reset_request, false},
    {"reset_confirm", on_reset_confirm, false},
    {"logout", on_logout, false},
    {"delete_account", on_delete_account, true},
    {"report_stats", on_report_stats, true},
    {"friends", on_friends, true},
    {"add_friend", on_add_friend, true},
    {"respond", on_respond, true},
    {"invite", on_invite, true},
    {"accept_invite", on_accept_invite, true},
    {"create_code", on_create_code, true},
    {"join_code", on_join_code, true},
    {"chat_open", on_chat_open, true},
    {"chat_send", on_chat_send, true},
    {"ready", on_relay, true},
    {"s", on_relay, true},
    {"kick", on_relay, true},
    {"endroom", on_relay, true},
    {"ping", on_relay, false},
};

constexpr std::int64_t SWEEP_EVERY_MS = 60 * 1000;
constexpr std::int64_t IDLE_CHECK_EVERY_MS = 1000;
// Nothing rings for these, so the service looks by itself: a starting game server's start line
// (its port) and a stopping one's exit, and otherwise the clock (idle connections, sweeps, the
// stop flag, match time-outs).
constexpr auto WATCH_SERVERS = std::chrono::milliseconds(20);
constexpr auto TICK = std::chrono::milliseconds(1000);

// Relayed game messages are never made to wait behind chat and accounts: they go first in each
// round and out before anything is written to disk.
bool game_traffic(const Lobby& lobby, int cid, const Json& msg) {
    auto t = msg.find("t");
    if (t == msg.end() || !t->is_string()) return false;
    if (!relayed_type(t->get_ref<const std::string&>())) return false;
    auto it = lobby.sessions.find(cid);
    return it != lobby.sessions.end() && it->second.match != 0;
}

std::chrono::milliseconds next_look(const Lobby& lobby) {
    if (!lobby.stopping.empty()) return WATCH_SERVERS;
    for (const auto& [id, m] : lobby.matches)
        if (m.server.url.empty()) return WATCH_SERVERS;
    auto look = TICK;
    std::int64_t now = now_ms(lobby);
    for (const auto& [account, when] : lobby.friends_due)
        look = std::min(look, std::chrono::milliseconds(std::clamp<std::int64_t>(when - now, 1, TICK.count())));
    return look;
}

void flush_out(LobbyService& svc) {
    for (auto& [cid, msg] : svc.lobby.out) svc.net->send(cid, msg);
    svc.lobby.out.clear();
}

bool sqlite3_autocommit_off(Db& db) { return sqlite3_get_autocommit(db.handle()) == 0; }

const Route* route_of(std::string_view t) {
    for (const Route& r : ROUTES)
        if (t == r.t) return &r;
    return nullptr;
}

void on_disconnect(Lobby& lobby, int cid) {
    auto it = lobby.sessions.find(cid);
    if (it == lobby.sessions.end()) return;
    if (it->second.account) lobby_say("getrennt: " + it->second.nick + " (#" + std::to_string(it->second.account) + ")");
    try {
        end_session(lobby, cid, it->second, true);
    } catch (...) {
        lobby.sessions.erase(cid);  // telling the friends failed; the connection is gone all the same
        throw;
    }
    lobby.sessions.erase(cid);
}

}  // namespace

void handle_message(Lobby& lobby, int cid, const Json& msg) {
    auto t = str_field(msg, "t");
    if (!t) return;
    const Route* route = nullptr;
    try {
        if (*t == "_connect") {
            Session& s = lobby.sessions[cid];
            s.addr = str_field(msg, "addr").value_or("");
            s.since = now_ms(lobby);
            return;
        }
        if (*t == "_disconnect") return on_disconnect(lobby, cid);
        route = route_of(*t);
        if (!route) return;
        Session& s = lobby.sessions[cid];
        if (route->needs_login && !s.account) return;
        route->fn(lobby, cid, s, msg);
    } catch (const std::exception& e) {
        // A failing database (disk full, say) costs this one request, not the service.
        lobby_say(std::string("Fehler bei ") + (route ? route->t : "Verbindungswechsel") + ": " + e.what());
        if (!route) return;
        if (route->needs_login) send_info(lobby, cid, lobby_text::SERVER_ERROR);
        else send_auth_err(lobby, cid, lobby_text::SERVER_ERROR);
    }
}

void sweep(Lobby& lobby) {
    expire_offers(lobby);
    try {
        sweep_accounts(lobby);
    } catch (const std::exception& e) {
        lobby_say(std::string("Aufräumen fehlgeschlagen: ") + e.what());
    }
}

void Wakeup::ring() {
    {
        std::lock_guard lock(mu_);
        rung_ = true;
    }
    cv_.notify_one();
}

bool Wakeup::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    bool rung = cv_.wait_for(lock, limit, [&] { return rung_; });
    rung_ = false;
    return rung;
}

LobbyService::LobbyService() = default;
LobbyService::~LobbyService() {
    // Relays may outlive the transport by a moment on their own threads.
    std::lock_guard lock(lobby.fast->mu);
    lobby.fast->net = nullptr;
}

bool start_service(LobbyService& svc, const LobbyConfig& cfg, std::string& err) {
    if (!open_lobby(svc.lobby, cfg, err)) return false;
    auto ring = [w = svc.wake] { w->ring(); };
    svc.lobby.wake = ring;
    svc.lobby.hasher->set_on_done(ring);
    sweep(svc.lobby);
    svc.lobby.last_sweep = now_ms(svc.lobby);
    bool tls = !cfg.tls_cert.empty();
    NetServerOptions opt;
    // Behind TLS the transport only ever hears the front on loopback.
    opt.host = tls ? "127.0.0.1" : cfg.bind;
    opt.max_clients = cfg.max_clients;
    opt.max_per_address = cfg.max_per_address;
    // Players behind one router may open several connections at once; the front holds TLS
    // handshakes, so behind it the transport sees only finished ones.
    opt.max_opening = 64;
    opt.opening_per_address = 8;
    opt.forwarded = tls ? std::make_shared<ForwardedPeers>() : nullptr;
    opt.msg_rate = cfg.msg_rate;
    opt.require_secret = false;
    opt.on_input = ring;
    opt.intercept = [fast = svc.lobby.fast](int cid, const Json& msg) {
        auto t = msg.find("t");
        if (t == msg.end() || !t->is_string() || !relayed_type(t->get_ref<const std::string&>())) return false;
        std::lock_guard lock(fast->mu);
        auto it = fast->upstream.find(cid);
        int& queued = fast->queued[cid];
        if (it == fast->upstream.end() || queued > 0) {
            ++queued;  // the service hands it on, after those before it
            return false;
        }
        fast->queued.erase(cid);
        if (*t == "ready") {
            // The partner sees this name in the game: it is the account's own, never one the
            // client chose.
            Json own = msg;
            own["name"] = it->second.nick;
            it->second.relay->send(own);
        } else {
            it->second.relay->send(msg);
        }
        return true;
    };
    svc.net = std::make_unique<NetServer>(opt);
    if (!svc.net->start(tls ? 0 : cfg.port)) {
        err = svc.net->status();
        return false;
    }
    svc.port = svc.net->port();
    {
        std::lock_guard lock(svc.lobby.fast->mu);
        svc.lobby.fast->net = svc.net.get();
    }
    if (tls) {
        svc.tls = std::make_unique<TlsFront>();
        if (!svc.tls->start(cfg.bind, cfg.port, svc.net->port(), cfg.tls_cert, cfg.tls_key, cfg.max_clients, err,
                            cfg.max_per_address, opt.forwarded))
            return false;
        svc.port = svc.tls->port();
    }
    return true;
}

bool service_step(LobbyService& svc) {
    Lobby& lobby = svc.lobby;
    ++svc.rounds;
    auto msgs = svc.net->poll();
    bool busy = !msgs.empty();
    std::vector<std::pair<int, Json>*> rest;
    for (auto& entry : msgs) {
        if (game_traffic(lobby, entry.first, entry.second)) handle_message(lobby, entry.first, entry.second);
        else rest.push_back(&entry);
        // Handed on (or dropped): the connection's later game messages may take the fast road.
        auto t = entry.second.find("t");
        if (t != entry.second.end() && t->is_string() && relayed_type(t->get_ref<const std::string&>())) {
            std::lock_guard lock(lobby.fast->mu);
            auto q = lobby.fast->queued.find(entry.first);
            if (q != lobby.fast->queued.end() && --q->second <= 0) lobby.fast->queued.erase(q);
        }
    }
    try {
        busy |= pump_matches(lobby);
    } catch (const std::exception& e) {
        lobby_say(std::string("Fehler im Spielbetrieb: ") + e.what());
    }
    flush_out(svc);

    // Everything else this round writes in one transaction: one disk sync however many chat
    // messages came in. Answers go out only after it is committed, so nothing acknowledged can
    // be lost.
    std::optional<Tx> round;
    try {
        round.emplace(lobby.db);
    } catch (const std::exception& e) {
        lobby_say(std::string("Datenbank: ") + e.what());
    }
    for (auto* entry : rest) handle_message(lobby, entry->first, entry->second);
    busy |= finish_hashing(lobby, false);
    try {
        send_due_friends(lobby);
    } catch (const std::exception& e) {
        lobby_say(std::string("Freundeslisten: ") + e.what());
    }
    if (now_ms(lobby) - lobby.last_sweep >= SWEEP_EVERY_MS) {
        sweep(lobby);
        lobby.last_sweep = now_ms(lobby);
    }
    if (now_ms(lobby) - lobby.last_idle_check >= IDLE_CHECK_EVERY_MS) {
        close_idle(lobby);
        lobby.last_idle_check = now_ms(lobby);
    }
    if (round) {
        try {
            // SQLite may have ended the transaction itself after a failed write.
            if (sqlite3_autocommit_off(lobby.db)) round->commit();
        } catch (const std::exception& e) {
            lobby_say(std::string("Datenbank: Runde nicht gespeichert: ") + e.what());
        }
    }
    flush_out(svc);
    for (int cid : lobby.to_close) svc.net->close(cid);
    lobby.to_close.clear();
    return busy;
}

void serve(LobbyService& svc, const std::atomic<bool>& stop) {
    while (!stop) {
        if (service_step(svc)) continue;
        svc.wake->wait(next_look(svc.lobby));
    }
    stop_all_matches(svc.lobby);
    for (auto& [cid, msg] : svc.lobby.out) svc.net->send(cid, msg);
    svc.lobby.out.clear();
}

}  // namespace mv
