#include <utility>  // first: Boost 1.74 under C++20 needs it before its own headers

#include "net/net_server.h"
#include "net/ws_compression.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace mv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto REFUSAL_TIMEOUT = 10s;    // for a refusal to be written
constexpr auto HANDSHAKE_TIMEOUT = 10s;  // for the rest of the opening and for closing handshakes
constexpr auto IDLE_TIMEOUT = 40s;       // ping after 20 s of silence, drop after 20 s more
constexpr auto RATE_WINDOW = 1s;
constexpr auto ACCEPT_RETRY = 100ms;
constexpr auto CLOSE_GRACE = 5s;  // a peer that stopped reading never lets a close frame out
constexpr std::size_t MAX_REQUEST_HEADER = 8192;

class Session;

}  // namespace

struct NetServerCore {
    explicit NetServerCore(NetServerOptions o) : opt(std::move(o)) {}

    // Declared first so that it goes last: everything below may hold its sockets and timers.
    asio::io_context ioc;
    const NetServerOptions opt;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer accept_retry{ioc};
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
    std::thread thread;
    bool started = false;
    int port = 0;

    // Network thread only.
    int next_id = 1;
    std::list<std::shared_ptr<Session>> opening;  // oldest first
    std::map<std::string, int> opening_by_addr;
    int admitted = 0;
    std::map<std::string, int> admitted_by_addr;

    // Shared with the game thread.
    mutable std::mutex mu;
    std::deque<std::pair<int, Json>> inq;
    std::map<int, std::shared_ptr<Session>> table;
    std::string status = "idle";
};

namespace {

bool reserved_type(const Json& msg) {
    auto t = msg.find("t");
    return t != msg.end() && t->is_string() &&
           (t->get_ref<const std::string&>() == "_connect" || t->get_ref<const std::string&>() == "_disconnect");
}

void count(std::map<std::string, int>& by_addr, const std::string& addr, int delta) {
    auto it = by_addr.try_emplace(addr, 0).first;
    it->second += delta;
    if (it->second <= 0) by_addr.erase(it);
}

int count_of(const std::map<std::string, int>& by_addr, const std::string& addr) {
    auto it = by_addr.find(addr);
    return it == by_addr.end() ? 0 : it->second;
}

// The value of header `name` in raw request text that begins with a line end, once its line has
// arrived whole.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const std::size_t start = at + 2, end = head.find("\r\n", start);
        if (end == std::string_view::npos || end == start) return std::nullopt;
        std::string_view line = head.substr(start, end - start);
        const bool named = line.size() > name.size() && line[name.size()] == ':' &&
                           beast::iequals(beast::string_view(line.data(), name.size()), beast::string_view(name.data(), name.size()));
        if (named) {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            return line;
        }
        at = end;
    }
    return std::nullopt;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(NetServerCore& core, tcp::socket socket, std::string addr)
        : core_(core), ws_(std::move(socket)), close_guard_(core.ioc), addr_(std::move(addr)) {}

    const std::string& addr() const { return addr_; }

    // Whether what has arrived of its opening request already carries the right secret: the
    // lobby's own connection, which a crowd of strangers' must never push out. Looks at what was
    // read so far and peeks at what still waits in the socket, taking nothing from either.
    bool shows_secret() {
        if (!core_.opt.require_secret || !in_opening_) return false;
        // Fields the parser has taken already, then the lines it still holds back (the last one
        // might yet be folded) and what waits in the socket, which begin a line of their own.
        if (parser_) {
            auto it = parser_->get().find(SECRET_HEADER);
            if (it != parser_->get().end() &&
                secret_matches(std::string_view(it->value().data(), it->value().size()), core_.opt.secret))
                return true;
        }
        const auto seen = buf_.data();
        std::string head = "\r\n" + std::string(static_cast<const char*>(seen.data()), seen.size());
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        const std::size_t waiting = socket.available(ec);
        if (!ec && waiting > 0 && head.size() < MAX_REQUEST_HEADER) {
            std::string more(std::min(waiting, MAX_REQUEST_HEADER - head.size()), '\0');
            const std::size_t got = socket.receive(asio::buffer(more), tcp::socket::message_peek, ec);
            if (!ec) head.append(more, 0, got);
        }
        std::optional<std::string_view> presented = header_value(head, SECRET_HEADER);
        return presented && secret_matches(*presented, core_.opt.secret);
    }

    // Until its opening request has passed every check the connection holds an opening place.
    void start() {
        core_.opening.push_back(shared_from_this());
        opening_at_ = std::prev(core_.opening.end());
        in_opening_ = true;
        count(core_.opening_by_addr, addr_, 1);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        parser_.emplace();
        parser_->header_limit(MAX_REQUEST_HEADER);
        beast::get_lowest_layer(ws_).expires_after(core_.opt.opening_timeout);
        http::async_read(ws_.next_layer(), buf_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_request(ec);
                         });
    }

    void enqueue(const std::shared_ptr<const std::string>& text) {
        if (forgotten_) return;
        bool too_many = outq_.size() >= core_.opt.max_queue;
        bool too_big = !outq_.empty() && queued_bytes_ + text->size() > core_.opt.max_queue_bytes;
        if (too_many || too_big) return close_with(websocket::close_code::try_again_later);
        outq_.push_back(text);
        queued_bytes_ += text->size();
        flush();
    }

private:
    void on_request(beast::error_code ec) {
        if (ec) return drop();
        const auto& req = parser_->get();
        if (!websocket::is_upgrade(req)) return refuse(http::status::bad_request);
        if (core_.opt.require_secret) {
            auto it = req.find(SECRET_HEADER);
            std::string_view presented;
            if (it != req.end()) presented = std::string_view(it->value().data(), it->value().size());
            if (!secret_matches(presented, core_.opt.secret)) return refuse(http::status::forbidden);
        }
        if (core_.admitted >= core_.opt.max_clients ||
            (core_.opt.max_per_address > 0 && count_of(core_.admitted_by_addr, addr_) >= core_.opt.max_per_address))
            return refuse(http::status::service_unavailable);
        leave_opening();
        admitted_ = true;
        ++core_.admitted;
        count(core_.admitted_by_addr, addr_, 1);
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t;
        t.handshake_timeout = HANDSHAKE_TIMEOUT;
        t.idle_timeout = IDLE_TIMEOUT;
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.read_message_max(MAX_MSG_BYTES);  // counts the inflated size: no compression bomb
        ws_.set_option(compression());
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "Morvath"); }));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec2) { self->on_accept(ec2); });
    }

    // Refused peers get a plain answer and never a client id.
    void refuse(http::status status) {
        refusal_.result(status);
        refusal_.version(11);
        refusal_.keep_alive(false);
        refusal_.prepare_payload();
        beast::get_lowest_layer(ws_).expires_after(REFUSAL_TIMEOUT);
        http::async_write(ws_.next_layer(), refusal_,
                          [self = shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_send, ignored);
                              self->drop();
                          });
    }

    void on_accept(beast::error_code ec) {
        if (ec) return drop();
        id_ = core_.next_id++;
        {
            std::lock_guard lock(core_.mu);
            core_.table[id_] = shared_from_this();
            core_.inq.emplace_back(id_, Json{{"t", "_connect"}, {"addr", addr_}});
        }
        if (core_.opt.on_input) core_.opt.on_input();
        window_start_ = std::chrono::steady_clock::now();
        // Pings and pongs cost a frame's work as much as a message does: they count against the
        // same rate, and a flood of them ends the connection like a flood of messages. (The close
        // is posted: the callback runs inside the read.)
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close || forgotten_ || !over_flood()) return;
            asio::post(ws_.get_executor(),
                       [self = shared_from_this()] { self->close_with(websocket::close_code::policy_error); });
        });
        buf_.consume(buf_.size());  // whatever followed the opening request is not a frame
        read();
    }

    // Counts one frame into the rate window; true once the connection floods.
    bool over_flood() {
        auto now = std::chrono::steady_clock::now();
        if (now - window_start_ >= RATE_WINDOW) {
            window_start_ = now;
            count_ = 0;
        }
        ++count_;
        return count_ > core_.opt.msg_rate * FLOOD_FACTOR;
    }

    void read() {
        ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return drop();
        if (forgotten_) {  // closing: keep reading only so the closing handshake can finish
            buf_.consume(buf_.size());
            return read();
        }
        if (over_flood()) return close_with(websocket::close_code::policy_error);
        if (count_ <= core_.opt.msg_rate && ws_.got_text()) {
            std::string_view text(static_cast<const char*>(buf_.data().data()), buf_.size());
            auto msg = decode_message(text);
            if (msg && !reserved_type(*msg) && !(core_.opt.intercept && core_.opt.intercept(id_, *msg))) {
                {
                    std::lock_guard lock(core_.mu);
                    core_.inq.emplace_back(id_, std::move(*msg));
                }
                if (core_.opt.on_input) core_.opt.on_input();
            }
        }
        buf_.consume(buf_.size());
        read();
    }

    void flush() {
        if (in_flight_ || closing_ || outq_.empty()) return;
        in_flight_ = std::move(outq_.front());
        outq_.pop_front();
        queued_bytes_ -= in_flight_->size();
        ws_.text(true);
        ws_.async_write(asio::buffer(*in_flight_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(beast::error_code ec) {
        in_flight_.reset();
        if (ec) return drop();
        if (close_code_) return send_close();
        flush();
    }

    // The game hears of the loss at once, whatever the peer then does with the close frame.
    void close_with(websocket::close_code code) {
        if (closing_) return;
        closing_ = true;
        forget();
        close_code_ = code;
        close_guard_.expires_after(CLOSE_GRACE);
        close_guard_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->close_socket();
        });
        if (!in_flight_) send_close();
    }

    void send_close() {
        ws_.async_close(*close_code_, [self = shared_from_this()](beast::error_code) { self->close_socket(); });
    }

public:
    void drop() {
        forget();
        close_socket();
    }

    void kick() { close_with(websocket::close_code::policy_error); }

private:
    void leave_opening() {
        if (!in_opening_) return;
        in_opening_ = false;
        count(core_.opening_by_addr, addr_, -1);
        core_.opening.erase(opening_at_);  // may release the last reference but the caller's
    }

    void close_socket() {
        close_guard_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void forget() {
        if (forgotten_) return;
        forgotten_ = true;
        outq_.clear();
        queued_bytes_ = 0;
        leave_opening();
        if (admitted_) {
            --core_.admitted;
            count(core_.admitted_by_addr, addr_, -1);
        }
        if (id_ == 0) return;
        {
            std::lock_guard lock(core_.mu);
            core_.table.erase(id_);
            core_.inq.emplace_back(id_, Json{{"t", "_disconnect"}});
        }
        if (core_.opt.on_input) core_.opt.on_input();
    }

    NetServerCore& core_;
    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer close_guard_;
    beast::flat_buffer buf_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::empty_body> refusal_;
    std::string addr_;
    std::list<std::shared_ptr<Session>>::iterator opening_at_;
    bool in_opening_ = false;
    bool admitted_ = false;
    int id_ = 0;
    bool forgotten_ = false;
    bool closing_ = false;
    std::optional<websocket::close_code> close_code_;
    std::deque<std::shared_ptr<const std::string>> outq_;
    std::size_t queued_bytes_ = 0;  // of outq_, the message being written not included
    std::shared_ptr<const std::string> in_flight_;
    std::chrono::steady_clock::time_point window_start_;
    int count_ = 0;
};

std::optional<std::string> peer_key(NetServerCore& core, tcp::socket& socket) {
    beast::error_code ec;
    tcp::endpoint ep = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;  // gone already
    asio::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (core.opt.forwarded && a.is_loopback())
        if (auto real = core.opt.forwarded->find(ep.port())) return address_key(*real);
    return address_key(a.to_string());
}

// A newcomer gets an opening place: the oldest opening connection of its own address gives way
// when that address is at its share; when every place is taken, the oldest of the address holding
// the most places does. A crowd of addresses opening silent connections thus pushes out each
// other's, and an honest client that is slow to send its request (one place) keeps its own. A
// connection whose request already shows the secret never gives way; when only such connections
// are left to give way, the newcomer is turned away instead (false).
bool make_room(NetServerCore& core, const std::string& addr) {
    auto first_of = [&](auto&& fits) -> std::shared_ptr<Session> {
        for (const auto& s : core.opening)
            if (fits(*s) && !s->shows_secret()) return s;
        return nullptr;
    };
    if (core.opt.opening_per_address > 0 && count_of(core.opening_by_addr, addr) >= core.opt.opening_per_address) {
        auto victim = first_of([&](const Session& s) { return s.addr() == addr; });
        if (!victim) return false;
        victim->drop();
    }
    while (!core.opening.empty() && static_cast<int>(core.opening.size()) >= std::max(1, core.opt.max_opening)) {
        int most = 0;
        for (const auto& [a, n] : core.opening_by_addr) most = std::max(most, n);
        auto victim = first_of([&](const Session& s) { return count_of(core.opening_by_addr, s.addr()) == most; });
        if (!victim) victim = first_of([](const Session&) { return true; });
        if (!victim) return false;
        victim->drop();
    }
    return true;
}

void accept_next(NetServerCore& core) {
    core.acceptor.async_accept([&core](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: wait a moment rather than spin on the error.
            core.accept_retry.expires_after(ACCEPT_RETRY);
            core.accept_retry.async_wait([&core](beast::error_code ec2) {
                if (!ec2) accept_next(core);
            });
            return;
        }
        if (auto addr = peer_key(core, socket)) {
            if (make_room(core, *addr)) std::make_shared<Session>(core, std::move(socket), std::move(*addr))->start();
        } else {
            beast::error_code ignored;
            socket.close(ignored);
        }
        accept_next(core);
    });
}

void post_text(NetServerCore& core, std::vector<int> ids, const Json& msg) {
    std::string text = encode_message(msg);
    if (text.empty() || ids.empty()) return;
    // Encoded once on the game thread and shared, so a broadcast costs one encoding however many
    // clients there are; the queues themselves are only touched on the network thread.
    asio::post(core.ioc, [&core, ids = std::move(ids),
                          shared = std::make_shared<const std::string>(std::move(text))] {
        for (int cid : ids) {
            std::shared_ptr<Session> session;
            {
                std::lock_guard lock(core.mu);
                auto it = core.table.find(cid);
                if (it != core.table.end()) session = it->second;
            }
            if (session) session->enqueue(shared);
        }
    });
}

}  // namespace

NetServer::NetServer(NetServerOptions opt) : core_(std::make_unique<NetServerCore>(std::move(opt))) {}

NetServer::~NetServer() {
    if (core_->started) {
        core_->ioc.stop();
        if (core_->thread.joinable()) core_->thread.join();
    }
}

bool NetServer::start(int port) {
    NetServerCore& c = *core_;
    auto fail = [&c](const std::string& why) {
        std::lock_guard lock(c.mu);
        c.status = "error: " + why;
        return false;
    };
    if (c.started) return false;
    if (c.opt.require_secret && c.opt.secret.empty()) return fail("no shared secret");
    if (port < 0 || port > 65535) return fail("invalid port " + std::to_string(port));
    try {
        tcp::resolver resolver(c.ioc);
        auto results = resolver.resolve(c.opt.host, std::to_string(port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service);
        tcp::endpoint ep = results.begin()->endpoint();
        c.acceptor.open(ep.protocol());
        c.acceptor.set_option(tcp::acceptor::reuse_address(true));
        c.acceptor.bind(ep);
        c.acceptor.listen(asio::socket_base::max_listen_connections);
        c.port = c.acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        beast::error_code ignored;
        c.acceptor.close(ignored);
        return fail(c.opt.host + ":" + std::to_string(port) + ": " + e.code().message());
    }
    c.started = true;
    {
        std::lock_guard lock(c.mu);
        c.status = "running";
    }
    accept_next(c);
    c.thread = std::thread([&c] {
        try {
            c.ioc.run();
        } catch (const std::exception& e) {
            std::lock_guard lock(c.mu);
            c.status = std::string("error: ") + e.what();
        }
    });
    return true;
}

std::vector<std::pair<int, Json>> NetServer::poll() {
    std::deque<std::pair<int, Json>> got;
    {
        std::lock_guard lock(core_->mu);
        got.swap(core_->inq);
    }
    return std::vector<std::pair<int, Json>>(std::make_move_iterator(got.begin()),
                                             std::make_move_iterator(got.end()));
}

void NetServer::send(int cid, const Json& msg) {
    if (!core_->started) return;
    post_text(*core_, {cid}, msg);
}

void NetServer::broadcast(const Json& msg) {
    if (!core_->started) return;
    post_text(*core_, clients(), msg);
}

void NetServer::close(int cid) {
    if (!core_->started) return;
    asio::post(core_->ioc, [core = core_.get(), cid] {
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(core->mu);
            auto it = core->table.find(cid);
            if (it != core->table.end()) session = it->second;
        }
        if (session) session->kick();
    });
}

std::vector<int> NetServer::clients() const {
    std::vector<int> ids;
    std::lock_guard lock(core_->mu);
    for (const auto& entry : core_->table) ids.push_back(entry.first);
    return ids;
}

std::string NetServer::status() const {
    std::lock_guard lock(core_->mu);
    return core_->status;
}

int NetServer::port() const { return core_->port; }

}  // namespace mv
