#include "lobby/matches.h"

#include <chrono>
#include <thread>

#include "lobby/accounts.h"
#include "lobby/console.h"
#include "lobby/input.h"
#include "lobby/social.h"
#include "lobby/texts.h"

namespace mv {

namespace {

namespace T = lobby_text;

std::string match_name(const Match& m) { return "Spiel #" + std::to_string(m.id); }

int side_of(const Match& m, int cid) {
    for (int i = 0; i < 2; ++i)
        if (m.side[i].cid == cid) return i;
    return -1;
}

void drop_side(Lobby& lobby, MatchSide& side) {
    if (side.in && side.started) end_stats(lobby, side.account);
    {
        std::lock_guard lock(lobby.fast->mu);
        lobby.fast->upstream.erase(side.cid);
    }
    side.in = false;
    side.relay.reset();  // closing the socket is how the game server learns the player is gone
    side.held.clear();
    auto it = lobby.sessions.find(side.cid);
    if (it != lobby.sessions.end()) it->second.match = 0;
}

void end_side(Lobby& lobby, MatchSide& side, const char* why) {
    if (!side.in) return;
    send_to(lobby, side.cid, Json{{"t", "ended"}, {"why", why}});
    drop_side(lobby, side);
}

void open_relay(Lobby& lobby, Match& m, MatchSide& side) {
    if (side.relay || m.server.url.empty()) return;
    side.relay = std::make_shared<NetClient>();
    side.relay->set_header(SECRET_HEADER, m.server.secret);
    if (lobby.wake) side.relay->set_on_event(lobby.wake);
    // Everything the server says goes straight on to the player, in order; the service still
    // sees all but the state stream, to follow `start` and `ended` (see pump_relay).
    // The relay is held in `fast` itself, so its callback must not hold `fast` back: that circle
    // would keep both alive after the lobby is gone.
    side.relay->set_on_message([weak = std::weak_ptr<FastRelay>(lobby.fast), cid = side.cid](const Json& msg) {
        auto fast = weak.lock();
        if (!fast) return false;
        std::lock_guard lock(fast->mu);
        if (!fast->net) return false;
        fast->net->send(cid, msg);
        auto t = msg.find("t");
        return t != msg.end() && *t == "s";
    });
    side.relay->connect(m.server.url);
    for (auto& msg : side.held) side.relay->send(msg);
    side.held.clear();
    std::lock_guard lock(lobby.fast->mu);
    lobby.fast->upstream[side.cid] = FastRelay::Upstream{side.relay, side.nick};
}

// Messages from the server to one player, and the state of that player's relay.
bool pump_relay(Lobby& lobby, Match& m, MatchSide& side) {
    if (!side.in || !side.relay) return false;
    std::string status = side.relay->status();  // read first: what arrived before the end is queued by then
    auto msgs = side.relay->poll();
    bool forwarded = false;  // by the relay itself, while the lobby's transport runs
    {
        std::lock_guard lock(lobby.fast->mu);
        forwarded = lobby.fast->net != nullptr;
    }
    bool ended = false;
    for (auto& msg : msgs) {
        std::string t = str_field(msg, "t").value_or("");
        if (t == "start" && !side.started) {
            side.started = true;
            grant_stats(lobby, side.account);
            lobby_say(match_name(m) + ": " + side.nick + " ist im Spiel");
        }
        if (t == "ended") {
            ended = true;
            if (side.started) end_stats(lobby, side.account, int_field(msg, "kills"));
        }
        if (!forwarded) send_to(lobby, side.cid, std::move(msg));
    }
    if (ended) {
        drop_side(lobby, side);
    } else if (status == "closed" || status == "error") {
        lobby_say(match_name(m) + ": Verbindung von " + side.nick + " zum Spielserver verloren");
        end_side(lobby, side, T::END_SERVER_LOST);
    }
    return !msgs.empty();
}

// Game processes of this lobby that are still alive, running a match or shutting down.
int live_processes(const Lobby& lobby) {
    int n = static_cast<int>(lobby.stopping.size());
    for (const auto& [id, m] : lobby.matches) n += m.server.pid > 0 && !m.server.exited;
    return n;
}

void release_server(Lobby& lobby, Match& m) {
    if (m.server.pid > 0 && !m.server.exited) {
        signal_game_server(m.server, false);
        m.server.since = now_ms(lobby);
        lobby.stopping.push_back(std::move(m.server));
    } else if (m.server.allocation) {
        // The allocator may still hand out a server for this match; it is handed back then.
        lobby.stopping.push_back(std::move(m.server));
    } else {
        // An allocated server had the pair's relays, whose going has handed it back already.
        m.server.allocated = false;
        reap_game_server(m.server);
    }
    m.server = GameServer{};
}

}  // namespace

bool start_match(Lobby& lobby, int cid_a, int cid_b) {
    Session& a = lobby.sessions[cid_a];
    Session& b = lobby.sessions[cid_b];
    std::vector<int> busy;
    for (const auto& [id, m] : lobby.matches)
        if (m.server.fixed >= 0) busy.push_back(m.server.fixed);
    GameServer server;
    std::string err;
    // Every pair would cost a whole game process, and pairs are cheap to make.
    bool capped = lobby.cfg.servers.fixed.empty() && live_processes(lobby) >= lobby.cfg.servers.max_processes;
    if (capped) err = "schon " + std::to_string(lobby.cfg.servers.max_processes) + " Spielserver-Prozesse";
    if (capped || !acquire_game_server(lobby.cfg.servers, busy, now_ms(lobby), server, err)) {
        lobby_say("kein Spielserver für " + a.nick + " + " + b.nick + ": " + err);
        send_info(lobby, cid_a, T::NO_GAME_SERVER);
        send_info(lobby, cid_b, T::NO_GAME_SERVER);
        return false;
    }
    Match& m = lobby.matches[lobby.next_match];
    m.id = lobby.next_match++;
    m.created = now_ms(lobby);
    m.server = std::move(server);
    int cids[2] = {cid_a, cid_b};
    for (int i = 0; i < 2; ++i) {
        Session& s = lobby.sessions[cids[i]];
        m.side[i].account = s.account;
        m.side[i].cid = cids[i];
        m.side[i].nick = s.nick;
        s.match = m.id;
        forget_offers(lobby, s.account);
    }
    for (int i = 0; i < 2; ++i)
        send_to(lobby, cids[i], Json{{"t", "match"}, {"peer", m.side[1 - i].nick}, {"countdown", MATCH_COUNTDOWN}});
    lobby_say(match_name(m) + ": " + a.nick + " + " + b.nick +
              (m.server.fixed >= 0 ? " auf " + m.server.url : " — Spielserver wird gestartet"));
    return true;
}

void on_relay(Lobby& lobby, int cid, Session& s, const Json& msg) {
    auto mit = lobby.matches.find(s.match);
    if (mit == lobby.matches.end()) {
        // Outside a match the lobby answers a liveness check itself.
        if (str_field(msg, "t").value_or("") == "ping") send_to(lobby, cid, Json{{"t", "pong"}});
        return;
    }
    Match& m = mit->second;
    int i = side_of(m, cid);
    if (i < 0 || !m.side[i].in) return;
    MatchSide& side = m.side[i];
    if (m.server.url.empty()) {
        if (side.held.size() < MAX_HELD) {
            side.held.push_back(msg);
            if (str_field(msg, "t").value_or("") == "ready") side.held.back()["name"] = side.nick;
        }
        return;
    }
    open_relay(lobby, m, side);
    if (str_field(msg, "t").value_or("") == "ready") {
        // The partner sees this name in the game: it is the account's own, never one the client
        // chose (someone else's, or one with colour tags).
        Json own = msg;
        own["name"] = side.nick;
        return side.relay->send(own);
    }
    side.relay->send(msg);
}

void leave_match(Lobby& lobby, int cid) {
    auto sit = lobby.sessions.find(cid);
    if (sit == lobby.sessions.end() || !sit->second.match) return;
    auto mit = lobby.matches.find(sit->second.match);
    sit->second.match = 0;
    if (mit == lobby.matches.end()) return;
    Match& m = mit->second;
    int i = side_of(m, cid);
    if (i < 0 || !m.side[i].in) return;
    drop_side(lobby, m.side[i]);
    // Before the run has begun the server knows nothing of the pair; the partner would wait
    // for ever.
    MatchSide& other = m.side[1 - i];
    if (other.in && !other.started) end_side(lobby, other, T::END_PARTNER_LEFT);
}

bool pump_matches(Lobby& lobby) {
    bool busy = false;
    std::int64_t now = now_ms(lobby);
    std::vector<int> done;
    for (auto& [id, m] : lobby.matches) {
        bool had_url = !m.server.url.empty();
        busy |= watch_game_server(m.server, [&, &m = m](const std::string& line) {
            lobby_say(match_name(m) + " | " + flatten_controls(utf8_cut(line, 300)));
        });
        if (!had_url && !m.server.url.empty()) {
            lobby_say(match_name(m) + ": Spielserver bereit auf " + m.server.url);
            // An allocated server is this pair's alone: connected at once, it sees them leave
            // even before their run, and hands itself back.
            for (auto& side : m.side)
                if (side.in && (!side.held.empty() || m.server.allocated)) open_relay(lobby, m, side);
        }
        if (m.server.none_free) {
            m.server.none_free = false;
            lobby_say(match_name(m) + ": kein Spielserver frei");
            for (auto& side : m.side) {
                if (!side.in) continue;
                end_side(lobby, side, T::NO_GAME_SERVER);
                send_info(lobby, side.cid, T::NO_GAME_SERVER);
            }
        }
        if (m.server.url.empty() && (m.server.exited || now - m.server.since > SERVER_START_LIMIT_MS)) {
            lobby_say(match_name(m) + ": Spielserver startet nicht");
            for (auto& side : m.side) end_side(lobby, side, T::END_SERVER_FAILED);
        }
        for (auto& side : m.side) busy |= pump_relay(lobby, m, side);
        bool started = m.side[0].started && m.side[1].started;
        if (!started && now - m.created > MATCH_START_LIMIT_MS) {
            lobby_say(match_name(m) + ": kein Start nach " + std::to_string(MATCH_START_LIMIT_MS / 1000) + " s");
            for (auto& side : m.side) end_side(lobby, side, T::END_TIMEOUT);
        }
        if (!m.side[0].in && !m.side[1].in) done.push_back(id);
    }
    for (int id : done) {
        Match& m = lobby.matches[id];
        lobby_say(match_name(m) + " beendet");
        release_server(lobby, m);
        lobby.matches.erase(id);
        busy = true;
    }
    for (auto it = lobby.stopping.begin(); it != lobby.stopping.end();) {
        watch_game_server(*it, [](const std::string&) {});  // keep its pipe drained while it shuts down
        if (reap_game_server(*it)) {
            it = lobby.stopping.erase(it);
            continue;
        }
        if (now - it->since > SERVER_STOP_GRACE_MS) signal_game_server(*it, true);
        ++it;
    }
    return busy;
}

void stop_all_matches(Lobby& lobby) {
    for (auto& [id, m] : lobby.matches) {
        for (auto& side : m.side) drop_side(lobby, side);
        release_server(lobby, m);
    }
    lobby.matches.clear();
    // Servers get a moment to end on their own; whatever is left then is killed.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_STOP_GRACE_MS);
    while (!lobby.stopping.empty()) {
        bool late = std::chrono::steady_clock::now() > until;
        for (auto it = lobby.stopping.begin(); it != lobby.stopping.end();) {
            watch_game_server(*it, [](const std::string&) {});
            if (late) signal_game_server(*it, true);
            if (reap_game_server(*it)) it = lobby.stopping.erase(it);
            else ++it;
        }
        if (!lobby.stopping.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace mv
