/*
 * Runs a WebSocket client on a network thread of its own behind an interface that other threads
 * may call. Callers and that thread meet in one shared state: outgoing messages wait in a queue
 * and a posted wake-up has them written, while incoming ones go to a callback or into a queue that
 * the caller polls. The network side tries the addresses in order, one attempt at a time, until
 * one completes its handshakes, and that attempt then becomes the connection. Handlers have to be
 * set before connecting, and socket work stays on the event loop.
 */
#include <utility>  // first: Boost 1.74 under C++20 needs it before its own headers

#include "net/net_client.h"
#include "net/net_client_traffic.h"
#include "net/ws_compression.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace mv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Short, so that a dead address holds up the next one only briefly; the last address has no
// successor and gets the longer limit.
constexpr auto HANDSHAKE_TIMEOUT = 2s;
constexpr auto LAST_HANDSHAKE_TIMEOUT = 15s;
// A ping goes out after half of this without traffic; the connection is dropped when the other
// half passes without an answer either.
constexpr auto IDLE_TIMEOUT = 40s;
// Used twice: for the guard timer started by `request_close` and for the stream's own closing
// handshake.
constexpr auto CLOSE_TIMEOUT = 5s;
// How long a client being destroyed lets its closing handshake run before cutting the socket.
constexpr auto CLOSE_GRACE = 1s;

// Declared ahead because the shared state holds a weak pointer to it, while the full class needs
// the state.
class ClientRunner;

}  // namespace

// Held by shared pointer from both sides, so it outlives whichever ends first. `mu` guards the
// queues, the strings, the headers, the handlers and `runner`; the atomics are also read without
// it.
struct NetClientState {
    mutable std::mutex mu;
    std::deque<Json> inq;
    // Not cleared by `connect`, so messages sent before the connection is open go out right after
    // the handshake.
    std::deque<Json> outq;
    std::string status = "idle";
    std::string error;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::function<void()> on_event;      // set before connect; read by the network thread
    std::function<bool(const Json&)> on_message;  // likewise
    std::weak_ptr<ClientRunner> runner;  // the running network thread's side, if any

    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};  // changed under `mu`, so that `ended` can be waited on
    std::condition_variable ended;
    std::atomic<bool> wake_pending{false};  // one queued wake-up is enough for any number of sends
    std::atomic<uint64_t> wire_sent{0}, wire_received{0};  // bytes of the current connection
};

namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Lets the runner drive a plain and a TLS connection alike. `request_close` ends an open
// connection with a closing handshake; `abort` cuts it at once and reports nothing back.
class Conn {
public:
    virtual ~Conn() = default;
    virtual void start() = 0;
    virtual void flush() = 0;
    virtual void request_close() = 0;
    virtual void abort() = 0;
};

// Owns the event loop and walks the address list; lives on the network thread.
class ClientRunner : public std::enable_shared_from_this<ClientRunner> {
public:
    ClientRunner(std::shared_ptr<NetClientState> st, std::vector<std::string> urls,
                 std::vector<std::pair<std::string, std::string>> headers)
        : headers(std::move(headers)), st_(std::move(st)), urls_(std::move(urls)) {}

    // The first member and so the last destroyed: the sockets and timers of a connection refer to
    // it.
    asio::io_context ioc;
    // A copy taken at connect time, so a header set later applies from the next `connect` on.
    const std::vector<std::pair<std::string, std::string>> headers;

    void run();

    // Loop-side entry points.
    void on_wake() {
        // Cleared before the queue is read. A message pushed after the flush then posts a new
        // wake-up; clearing afterwards could leave it lying until the next send.
        st_->wake_pending = false;
        if (conn_) conn_->flush();
    }
    void on_stop() {
        if (conn_) conn_->request_close();
        else finish("closed", {});
    }
    // The destructor's last resort. The connection itself stays silent when aborted, so the end is
    // reported here, unless it already was.
    void on_abort() {
        if (conn_) conn_->abort();
        conn_.reset();
        finish("closed", {});
    }
    void on_attempt_failed(const std::string& text);
    // Both numbers are totals for the connection, so they replace the old values and are not added
    // to them.
    void count_traffic(uint64_t sent, uint64_t received) {
        st_->wire_sent = sent;
        st_->wire_received = received;
    }

    void on_open(const std::string& url) {
        st_->wire_sent = 0;
        st_->wire_received = 0;
        std::lock_guard lock(st_->mu);
        st_->status = "connected";
        st_->url = url;
    }
    // An open connection ended; after that no further address is tried, because switching to
    // another server would report success while the session the game knew is gone.
    void on_ended(bool normal, const std::string& text) {
        // The handler that got here still holds its own reference, so the connection survives
        // until that handler returns.
        conn_.reset();
        finish(normal ? "closed" : "error", normal ? std::string() : text);
    }
    // Runs on the network thread. When the message handler returns true the message is used up: it
    // is neither queued nor announced through the event callback.
    void deliver(Json msg) {
        if (on_message_ && on_message_(msg)) return;
        {
            std::lock_guard lock(st_->mu);
            st_->inq.push_back(std::move(msg));
        }
        // Called with the lock released, since the callback may call `poll` or `status`, which
        // take the same mutex.
        if (on_event_) on_event_();
    }
    std::optional<Json> take_outgoing() {
        std::lock_guard lock(st_->mu);
        if (st_->outq.empty()) return std::nullopt;
        Json msg = std::move(st_->outq.front());
        st_->outq.pop_front();
        return msg;
    }
    bool stopping() const { return st_->stop; }

private:
    void next_attempt();
    // The first outcome wins and later calls do nothing. An empty `error` leaves the stored text
    // alone, so the reason of the last failed attempt remains readable.
    void finish(const std::string& status, const std::string& error) {
        if (finished_) return;
        finished_ = true;
        {
            std::lock_guard lock(st_->mu);
            st_->status = status;
            if (!error.empty()) st_->error = error;
        }
        if (on_event_) on_event_();
    }
    asio::ssl::context& tls_context();

    std::shared_ptr<NetClientState> st_;
    // Both handlers are copied while `connect` holds the lock, so the network thread can call them
    // without it. They are initialised from `st_`, which therefore has to be declared above them.
    std::function<void()> on_event_ = st_->on_event;
    std::function<bool(const Json&)> on_message_ = st_->on_message;
    std::vector<std::string> urls_;
    std::size_t index_ = 0;
    // Runner and connection own each other; resetting this pointer is what breaks the cycle.
    std::shared_ptr<Conn> conn_;
    std::unique_ptr<asio::ssl::context> tls_;
    bool finished_ = false;
};

// An IPv6 address needs brackets to keep its colons apart from the port, and the scheme's default
// port is left out: host ::1 with port 8080 gives "[::1]:8080", while port 443 under TLS adds
// nothing.
std::string host_header(const WsUrl& u) {
    bool v6 = u.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + u.host + "]" : u.host;
    if (u.port != (u.tls ? 443 : 80)) host += ":" + std::to_string(u.port);
    return host;
}

// One attempt at one address, and the connection it becomes when the handshake succeeds.
template <class Ws>
class WsConn : public Conn, public std::enable_shared_from_this<WsConn<Ws>> {
public:
    static constexpr bool TLS = std::is_same_v<Ws, TlsWs>;

    template <class... StreamArgs>
    WsConn(std::shared_ptr<ClientRunner> runner, WsUrl u, std::string url_text,
           asio::steady_timer::duration timeout, StreamArgs&&... stream_args)
        : runner_(std::move(runner)), u_(std::move(u)), url_text_(std::move(url_text)),
          timeout_(timeout), resolver_(runner_->ioc), ws_(std::forward<StreamArgs>(stream_args)...),
          deadline_(runner_->ioc), close_guard_(runner_->ioc) {}

    // One timer spans the name lookup, the TCP connect, the TLS handshake and the WebSocket
    // handshake together. Each callback holds `self`, so the object lives as long as an operation
    // is pending.
    void start() override {
        auto self = this->shared_from_this();
        deadline_.expires_after(timeout_);
        deadline_.async_wait([self](beast::error_code ec) {
            // A cancelled timer arrives with an error and is ignored; one that had already fired
            // is stopped by the phase test in `fail`.
            if (!ec) self->fail("timed out during the opening handshake");
        });
        resolver_.async_resolve(u_.host, std::to_string(u_.port),
                                [self](beast::error_code ec, tcp::resolver::results_type results) {
                                    self->on_resolve(ec, results);
                                });
    }

    void flush() override {
        // One write runs at a time. `on_write` calls this again, so a single wake-up drains the
        // whole queue message by message.
        if (phase_ != Phase::open || writing_) return;
        while (auto msg = runner_->take_outgoing()) {
            // The write only refers to these bytes, so they sit in a member that stays unchanged
            // until `on_write`.
            out_ = encode_message(*msg);
            // A message that encodes to nothing is dropped and the next one is tried.
            if (out_.empty()) continue;
            writing_ = true;
            ws_.text(true);
            ws_.async_write(asio::buffer(out_), [self = this->shared_from_this()](
                                                    beast::error_code ec, std::size_t) { self->on_write(ec); });
            return;
        }
    }

    void request_close() override {
        // Failing the attempt does not lead on to the next address, because `next_attempt` finds
        // the stop flag set.
        if (phase_ == Phase::connecting) {
            fail("closed before the connection was open");
            return;
        }
        if (phase_ != Phase::open) return;
        phase_ = Phase::closing;
        // The closing handshake has its own time limit, but a write stuck on a peer that stopped
        // reading would never let it begin.
        close_guard_.expires_after(CLOSE_TIMEOUT);
        close_guard_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->close_socket();
        });
        // With a write in flight the close frame waits, and `on_write` sends it once that message
        // is out.
        if (!writing_) send_close();
    }

    void abort() override {
        // Set before the cancelling, so the handlers that now come back with errors find the
        // attempt done and report nothing.
        phase_ = Phase::done;
        deadline_.cancel();
        close_guard_.cancel();
        resolver_.cancel();
        close_socket();
    }

private:
    // Phases only move forward: connecting to open or done, open to closing or done, closing to
    // done. Late callbacks compare against this to see whether their result still matters.
    enum class Phase { connecting, open, closing, done };

    void fail(const std::string& why) {
        // Timer, network step and close request can all end up here; only the first counts, so an
        // attempt is reported as failed once and the address index moves on by one.
        if (phase_ != Phase::connecting) return;
        phase_ = Phase::done;
        deadline_.cancel();
        // A resolve in progress cannot be interrupted; its late answer finds the attempt done.
        resolver_.cancel();
        close_socket();
        runner_->on_attempt_failed(url_text_ + ": " + why);
    }

    // Closing the TCP socket makes the pending operations finish with an error, which also
    // releases the references their handlers hold.
    void close_socket() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void on_resolve(beast::error_code ec, const tcp::resolver::results_type& results) {
        if (phase_ != Phase::connecting) return;
        if (ec) return fail(ec.message());
        // Tries the resolved endpoints in turn until one accepts, all within the same attempt
        // deadline.
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = this->shared_from_this()](beast::error_code ec2, const tcp::endpoint&) {
                self->on_connect(ec2);
            });
    }

    void on_connect(beast::error_code ec) {
        if (phase_ != Phase::connecting) return;
        if (ec) return fail(ec.message());
        beast::error_code ignored;
        // Small messages then leave at once and are not held back to be merged with later ones.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (TLS) {
            SSL* ssl = ws_.next_layer().native_handle();
            // Decides how the certificate is matched. A host name is sent as the server name and
            // checked as a name; a literal address may not be sent that way and is checked against
            // the certificate's IP entries. Without this step any certificate with a valid chain
            // would pass, whatever host it was issued for.
            beast::error_code not_ip;
            asio::ip::make_address(u_.host, not_ip);
            bool named = true;
            if (not_ip) {
                named = SSL_set_tlsext_host_name(ssl, u_.host.c_str()) == 1 &&
                        SSL_set1_host(ssl, u_.host.c_str()) == 1;
            } else {
                named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), u_.host.c_str()) == 1;
            }
            if (!named) return fail("cannot set the expected certificate name");
            ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                             [self = this->shared_from_this()](beast::error_code ec2) {
                                                 if (self->phase_ != Phase::connecting) return;
                                                 if (ec2) return self->fail(ec2.message());
                                                 self->ws_handshake();
                                             });
        } else {
            ws_handshake();
        }
    }

    void ws_handshake() {
        // Has to be set before the handshake, because compression is negotiated in it.
        ws_.set_option(compression());
        ws_.set_option(websocket::stream_base::decorator(
            [headers = runner_->headers](websocket::request_type& req) {
                req.set(http::field::user_agent, "Morvath");
                // `set` replaces a field of the same name, so the last value given wins and a
                // caller's User-Agent overrides the one above.
                for (const auto& [name, value] : headers) req.set(name, value);
            }));
        ws_.async_handshake(host_header(u_), u_.target,
                            [self = this->shared_from_this()](beast::error_code ec) {
                                self->on_handshake(ec);
                            });
    }

    void on_handshake(beast::error_code ec) {
        if (phase_ != Phase::connecting) return;
        if (ec) return fail(ec.message());
        deadline_.cancel();
        phase_ = Phase::open;
        // From here on the WebSocket layer does the timing; a second timeout on the TCP stream
        // below would interfere with it.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t;
        // The opening handshake is already over, so this value now limits the closing one.
        t.handshake_timeout = CLOSE_TIMEOUT;
        t.idle_timeout = IDLE_TIMEOUT;
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.read_message_max(CLIENT_MAX_MSG_BYTES);
        // Comes before the first read, so the status says "connected" before any message is
        // delivered.
        runner_->on_open(url_text_);
        read();
        // A close may have been asked for while the handshake was finishing; otherwise the
        // messages queued so far go out now.
        if (runner_->stopping()) request_close();
        else flush();
    }

    // One read is pending for as long as the connection lasts. It also answers pings and notices
    // the peer's close, so the end of a connection is found here even when nothing is being sent.
    void read() {
        ws_.async_read(buf_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void count_traffic() {
        uint64_t sent = 0, received = 0;
        // When no figures can be had, the counters keep their last values.
        if (tcp_traffic(beast::get_lowest_layer(ws_).socket().native_handle(), sent, received))
            runner_->count_traffic(sent, received);
    }

    void on_read(beast::error_code ec) {
        if (ec) return end(ec);
        count_traffic();
        // Binary messages and text that does not decode are dropped, and the connection goes on.
        if (ws_.got_text()) {
            std::string_view text(static_cast<const char*>(buf_.data().data()), buf_.size());
            if (auto msg = decode_message(text)) runner_->deliver(std::move(*msg));
        }
        // Reads append to the buffer, so without this the next message would be stuck to the end
        // of this one. It comes after decoding because `text` points into the buffer.
        buf_.consume(buf_.size());
        read();
    }

    void on_write(beast::error_code ec) {
        writing_ = false;
        if (ec) {
            // The pending read fails next and reports the end with this reason.
            write_error_ = ec.message();
            // Forces the pending read to fail, which leaves `end` as the one place that reports
            // the end of an open connection.
            close_socket();
            return;
        }
        count_traffic();
        if (phase_ == Phase::closing) send_close();
        else flush();
    }

    void send_close() {
        ws_.async_close(websocket::close_code::normal,
                        [self = this->shared_from_this()](beast::error_code ec) {
                            // After a failed closing handshake the socket is cut, so that no read
                            // stays pending and the loop can run out.
                            if (ec) self->close_socket();
                        });
    }

    void end(beast::error_code ec) {
        if (phase_ == Phase::done) return;
        // Only a close for the usual reasons is a normal end; a peer closing with an error code
        // (too big, policy, server error) has failed the session as surely as a dropped socket.
        bool closed = ec == websocket::error::closed;
        // A dropped socket gets 0, which is also the value of `none`, hence the separate test of
        // `closed` below. Going away (1001) ends as "closed"; message too big (1009) ends as
        // "error" with the code in the text.
        int code = closed ? int(ws_.reason().code) : 0;
        // Once this side has asked to close, any ending counts as normal, a failed handshake
        // included.
        bool normal = phase_ == Phase::closing ||
                      (closed && (code == websocket::close_code::normal || code == websocket::close_code::going_away ||
                                  code == websocket::close_code::none));
        phase_ = Phase::done;
        close_guard_.cancel();
        close_socket();
        std::string why = !write_error_.empty() ? write_error_
                          : closed              ? "closed by the server with code " + std::to_string(code)
                                                : ec.message();
        runner_->on_ended(normal, url_text_ + ": " + why);
    }

    std::shared_ptr<ClientRunner> runner_;
    WsUrl u_;
    std::string url_text_;
    asio::steady_timer::duration timeout_;
    tcp::resolver resolver_;
    Ws ws_;
    asio::steady_timer deadline_;
    asio::steady_timer close_guard_;
    beast::flat_buffer buf_;
    Phase phase_ = Phase::connecting;
    bool writing_ = false;
    std::string out_;
    std::string write_error_;
};

// The body of the network thread. It returns when the loop has no work left, which is after the
// last socket, timer or lookup has finished, not at the moment the status changes.
void ClientRunner::run() {
    // Posted rather than called, so that an exception from the first attempt is caught by the
    // block below like any other.
    asio::post(ioc, [self = shared_from_this()] { self->next_attempt(); });
    // A handler that throws (allocation failure, say) must not take the process down: the
    // client reports an error and the loop drains what is left.
    for (int tries = 0; tries < 3; ++tries) {
        try {
            ioc.run();
            break;
        } catch (const std::exception& e) {
            finish("error", e.what());
            if (conn_) conn_->abort();
            conn_.reset();
            ioc.restart();
        }
    }
    conn_.reset();
    {
        std::lock_guard lock(st_->mu);
        // Both change under one lock: whoever sees `running` false there also finds no runner to
        // post to.
        st_->runner.reset();
        st_->running = false;
    }
    // Wakes a destructor waiting out its grace period.
    st_->ended.notify_all();
}

void ClientRunner::on_attempt_failed(const std::string& text) {
    {
        std::lock_guard lock(st_->mu);
        // Not cleared when a later address succeeds, so it still tells why an earlier one was
        // passed over; `connect` clears it.
        st_->error = text;
    }
    ++index_;
    // Posted so that the failing handler returns before its connection is let go, and so that a
    // list of bad addresses does not nest calls.
    asio::post(ioc, [self = shared_from_this()] { self->next_attempt(); });
}

asio::ssl::context& ClientRunner::tls_context() {
    if (!tls_) {
        tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        beast::error_code ignored;  // without system roots every verification fails, as it should
        tls_->set_default_verify_paths(ignored);
        tls_->set_verify_mode(asio::ssl::verify_peer);
    }
    return *tls_;
}

void ClientRunner::next_attempt() {
    conn_.reset();
    // Covers a close or an error that was reported while this call was still queued.
    if (finished_) return;
    // A close request that met an attempt already failed had no effect on it, so the flag is what
    // ends the walk through the addresses.
    if (st_->stop) return finish("closed", {});
    // No text is passed: the error stored by the last failed attempt stands.
    if (index_ >= urls_.size()) return finish("error", {});
    const std::string& text = urls_[index_];
    auto u = parse_ws_url(text);
    if (!u) return on_attempt_failed(text + ": not a ws:// or wss:// address");
    // With three addresses the first two get 2 s each and the third 15 s, about 19 s at worst; a
    // single address gets the full 15 s.
    auto timeout = index_ + 1 == urls_.size() ? LAST_HANDSHAKE_TIMEOUT : HANDSHAKE_TIMEOUT;
    if (u->tls)
        conn_ = std::make_shared<WsConn<TlsWs>>(shared_from_this(), *u, text, timeout, ioc, tls_context());
    else
        conn_ = std::make_shared<WsConn<PlainWs>>(shared_from_this(), *u, text, timeout, ioc);
    conn_->start();
}

template <class F>
void post_to_runner(NetClientState& st, F&& handler) {
    std::shared_ptr<ClientRunner> runner;
    {
        // Held only to fetch the pointer. The local reference then keeps the event loop alive
        // while the handler is posted.
        std::lock_guard lock(st.mu);
        runner = st.runner.lock();
    }
    // Without a running thread the request is dropped; queued messages and the stop flag stay in
    // the shared state.
    if (!runner) return;
    // Only a weak reference goes into the queue: a handler left there after the loop ended must
    // not keep the loop's owner alive.
    asio::post(runner->ioc, [weak = std::weak_ptr<ClientRunner>(runner), handler] {
        if (auto r = weak.lock()) handler(*r);
    });
}

}  // namespace

NetClient::NetClient() : st_(std::make_shared<NetClientState>()) {}

NetClient::~NetClient() {
    // Only asks for the closing handshake, and the wait below gives it time to complete.
    close();
    if (!thread_.joinable()) return;
    // Destroyed from one of its own callbacks: the thread ends by itself once the callback returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The thread's own references keep the runner and the shared state alive after this object
        // is gone.
        thread_.detach();
        return;
    }
    {
        std::unique_lock lock(st_->mu);
        // Ends early when the network thread is done, so a prompt peer costs less than the full
        // second. The wait releases `mu`, which the thread needs in order to finish.
        st_->ended.wait_for(lock, CLOSE_GRACE, [&] { return !st_->running; });
    }
    // Does nothing when the loop has already ended; otherwise it drops the socket so that the join
    // can return.
    post_to_runner(*st_, [](ClientRunner& r) { r.on_abort(); });
    thread_.join();
}

void NetClient::set_header(const std::string& name, const std::string& value) {
    // A line break would let a value inject further headers into the request.
    for (const std::string* s : {&name, &value})
        if (s->find_first_of("\r\n") != std::string::npos) return;
    std::lock_guard lock(st_->mu);
    // Names are not checked for duplicates here; entries are applied in the order they were added.
    st_->headers.emplace_back(name, value);
}

void NetClient::set_on_event(std::function<void()> fn) {
    std::lock_guard lock(st_->mu);
    st_->on_event = std::move(fn);
}

void NetClient::set_on_message(std::function<bool(const Json&)> fn) {
    std::lock_guard lock(st_->mu);
    st_->on_message = std::move(fn);
}

void NetClient::connect() { connect(std::vector<std::string>{}); }

void NetClient::connect(const std::string& url) { connect(std::vector<std::string>{url}); }

void NetClient::connect(const std::vector<std::string>& urls) {
    // A second call during a connection is ignored. Inside a callback `running` is still true as
    // well, which keeps the join below from waiting on its own thread.
    if (st_->running) return;
    if (thread_.joinable()) thread_.join();  // the last connection's thread has ended already
    std::vector<std::string> list = urls.empty() ? std::vector<std::string>{server_url_from_env()} : urls;
    std::shared_ptr<ClientRunner> runner;
    {
        std::lock_guard lock(st_->mu);
        st_->error.clear();
        st_->url.clear();
        st_->status = "connecting";
        // Built under the lock because its constructor copies the handlers out of the shared
        // state.
        runner = std::make_shared<ClientRunner>(st_, std::move(list), st_->headers);
        st_->runner = runner;
    }
    st_->stop = false;
    // A send without a runner leaves this set with no wake-up queued; unless it is reset, later
    // sends would post none either.
    st_->wake_pending = false;
    // Set before the thread starts, since the thread clears it at its end and might otherwise do
    // so first.
    st_->running = true;
    try {
        thread_ = std::thread([runner] { runner->run(); });
    } catch (const std::exception& e) {
        // No thread exists to report the failure, so what `run` would have cleaned up is undone
        // here.
        std::lock_guard lock(st_->mu);
        st_->status = "error";
        st_->error = e.what();
        st_->runner.reset();
        st_->running = false;
    }
}

void NetClient::send(const Json& msg) {
    Json copy = msg;  // copied outside the lock: the network thread takes from the same queue
    {
        std::lock_guard lock(st_->mu);
        st_->outq.push_back(std::move(copy));
    }
    // The message is queued before this test, so a wake-up that is already pending will find it.
    if (st_->wake_pending.exchange(true)) return;
    post_to_runner(*st_, [](ClientRunner& r) { r.on_wake(); });
}

std::vector<Json> NetClient::poll() {
    std::deque<Json> got;
    {
        std::lock_guard lock(st_->mu);
        // Swapping takes the whole queue in one step, so the network thread is not held up while
        // the messages are moved out.
        got.swap(st_->inq);
    }
    return std::vector<Json>(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
}

void NetClient::close() {
    // Set before the posting, so the network thread sees it even when the request reaches it
    // between two attempts.
    st_->stop = true;
    {
        std::lock_guard lock(st_->mu);
        // A client that never connected has no runner to report its end, so the status is changed
        // here.
        if (st_->status == "idle") st_->status = "closed";
    }
    post_to_runner(*st_, [](ClientRunner& r) { r.on_stop(); });
}

// Stays true while a closing handshake is under way, because the status changes only when the
// connection has ended.
bool NetClient::is_live() const {
    std::lock_guard lock(st_->mu);
    return st_->status == "connecting" || st_->status == "connected";
}

uint64_t NetClient::wire_sent() const { return st_->wire_sent; }
uint64_t NetClient::wire_received() const { return st_->wire_received; }

std::string NetClient::status() const {
    std::lock_guard lock(st_->mu);
    return st_->status;
}

std::string NetClient::error() const {
    std::lock_guard lock(st_->mu);
    return st_->error;
}

std::string NetClient::url() const {
    std::lock_guard lock(st_->mu);
    return st_->url;
}

}  // namespace mv
