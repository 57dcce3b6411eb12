#include <utility>  // first: Boost 1.74 under C++20 needs it before its own headers

#include "lobby/tls_front.h"

#include <array>
#include <chrono>
#include <map>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace mv {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// Covers the connection to the inner server as well, since the timer is cancelled only once that
// is made.
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(10);
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
// Each pipe holds one buffer of this size per direction, so 32 KiB per connection.
constexpr std::size_t CHUNK = 16384;
}  // namespace

// Declaration order is destruction order in reverse: connections still queued in the loop are
// destroyed with it and touch the counter and the TLS context, so those outlive the loop.
struct TlsFront::Impl {
    int conns = 0;  // network thread only
    int max_conns = 0;
    std::map<std::string, int> by_addr;  // network thread only
    int max_per_address = 0;
    // May be null; then no client addresses are passed on.
    std::shared_ptr<ForwardedPeers> peers;
    std::chrono::milliseconds stall_limit{0};
    tcp::endpoint inner;
    ssl::context ctx{ssl::context::tls_server};
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer retry{ioc};
    // Keeps run() from returning when nothing is pending, so the thread ends only when the loop is
    // stopped.
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
    std::thread thread;
    int port = 0;

    void accept();
};

namespace {

// One client's connection. The handlers of pending operations hold shared pointers to it, so it
// lives as long as something is pending and is destroyed with the last handler. It must be created
// with make_shared, because start() calls shared_from_this().
class Pipe : public std::enable_shared_from_this<Pipe> {
public:
    Pipe(TlsFront::Impl& front, tcp::socket socket, std::string addr)
        : front_(front), outer_(std::move(socket), front.ctx), inner_(front.ioc), deadline_(front.ioc),
          stall_(front.ioc), addr_(std::move(addr)) {
        // Counted here and uncounted in the destructor, so a connection holds its place through
        // the handshake and on every way out.
        ++front_.conns;
        ++front_.by_addr[addr_];
    }
    ~Pipe() {
        --front_.conns;
        // Addresses without connections are erased, so the map does not grow with every address
        // ever seen.
        if (--front_.by_addr[addr_] <= 0) front_.by_addr.erase(addr_);
        if (front_.peers && inner_port_) front_.peers->remove(inner_port_);
    }

    void start() {
        auto self = shared_from_this();
        deadline_.expires_after(HANDSHAKE_TIMEOUT);
        deadline_.async_wait([self](boost::system::error_code ec) {
            // A cancelled timer also calls its handler, with an error set; only a real time-out
            // may close the pipe.
            if (!ec) self->close();
        });
        outer_.async_handshake(ssl::stream_base::server, [self](boost::system::error_code ec) {
            if (ec) return self->close();
            // Bound first, so that the inner server can tell whose connection this is the moment
            // it accepts it.
            boost::system::error_code bind_ec;
            self->inner_.open(tcp::v4(), bind_ec);
            // Port 0 lets the system choose a free port, which is read back below and serves as
            // the key for the client's address.
            if (!bind_ec) self->inner_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), bind_ec);
            if (bind_ec) return self->close();
            self->inner_port_ = self->inner_.local_endpoint(bind_ec).port();
            if (self->front_.peers && self->inner_port_) self->front_.peers->add(self->inner_port_, self->addr_);
            self->inner_.async_connect(self->front_.inner, [self](boost::system::error_code ec2) {
                if (ec2) return self->close();
                self->deadline_.cancel();
                boost::system::error_code ignored;
                self->inner_.set_option(tcp::no_delay(true), ignored);
                self->outer_to_inner();
                self->inner_to_outer();
            });
        });
    }

private:
    // Reads again only after the whole chunk is written, so up_ is not overwritten while in use,
    // and a slow inner server slows the client down instead of filling memory.
    void outer_to_inner() {
        auto self = shared_from_this();
        outer_.async_read_some(asio::buffer(up_), [self](boost::system::error_code ec, std::size_t n) {
            if (ec) return self->close();
            asio::async_write(self->inner_, asio::buffer(self->up_.data(), n),
                              [self](boost::system::error_code ec2, std::size_t) {
                                  if (ec2) return self->close();
                                  self->outer_to_inner();
                              });
        });
    }

    // While a write to the client is pending nothing reads from the lobby, so the lobby closing
    // on a client that stopped reading would go unnoticed and the pipe would hold its place for
    // good; a write that does not finish in time ends the pipe instead.
    void inner_to_outer() {
        auto self = shared_from_this();
        inner_.async_read_some(asio::buffer(down_), [self](boost::system::error_code ec, std::size_t n) {
            if (ec) return self->close();
            // Set anew for each chunk, so the limit applies to one write and not to the whole
            // connection; a quiet connection with nothing to send is not timed.
            self->stall_.expires_after(self->front_.stall_limit);
            self->stall_.async_wait([self](boost::system::error_code ec2) {
                if (!ec2) self->close();
            });
            asio::async_write(self->outer_, asio::buffer(self->down_.data(), n),
                              [self](boost::system::error_code ec2, std::size_t) {
                                  self->stall_.cancel();
                                  if (ec2) return self->close();
                                  self->inner_to_outer();
                              });
        });
    }

    // Either side ending ends both; the pending operations then fail and release this pipe.
    void close() {
        boost::system::error_code ignored;
        deadline_.cancel();
        stall_.cancel();
        // Errors are ignored because close() can run more than once, for instance when both
        // directions fail one after the other.
        inner_.close(ignored);
        outer_.lowest_layer().close(ignored);
    }

    // A plain reference: the front must outlive the pipe, whose destructor still changes the
    // counters.
    TlsFront::Impl& front_;
    ssl::stream<tcp::socket> outer_;
    tcp::socket inner_;
    asio::steady_timer deadline_;
    asio::steady_timer stall_;
    std::string addr_;
    int inner_port_ = 0;
    std::array<char, CHUNK> up_{};
    std::array<char, CHUNK> down_{};
};

}  // namespace

// Takes one connection and then calls itself for the next, so exactly one accept or one retry is
// waiting at a time.
void TlsFront::Impl::accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors, say: try again shortly rather than spinning.
            retry.expires_after(ACCEPT_RETRY);
            retry.async_wait([this](boost::system::error_code ec2) {
                if (!ec2) accept();
            });
            return;
        }
        boost::system::error_code ep_ec;
        auto ep = socket.remote_endpoint(ep_ec);
        if (!ep_ec) {
            std::string addr = address_key(ep.address().to_string());
            auto it = by_addr.find(addr);
            // A limit of 0 switches the check off. With a limit of 3, a fourth connection from the
            // same address is refused while three are open.
            bool crowded = max_per_address > 0 && it != by_addr.end() && it->second >= max_per_address;
            // A refused connection needs no further step: the socket is destroyed at the end of
            // the handler, which closes it.
            if (conns < max_conns && !crowded) std::make_shared<Pipe>(*this, std::move(socket), addr)->start();
        }
        accept();
    });
}

TlsFront::TlsFront(std::chrono::milliseconds stall_limit) : impl_(std::make_unique<Impl>()) {
    impl_->stall_limit = stall_limit;
}

TlsFront::~TlsFront() {
    // Stopped before joining, since the work guard would otherwise keep the thread running for
    // good. Only after the join is Impl destroyed, so nothing on the thread can still be using it.
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool TlsFront::start(const std::string& bind, int port, int inner_port, const std::string& cert_file,
                     const std::string& key_file, int max_conns, std::string& err, int max_per_address,
                     std::shared_ptr<ForwardedPeers> peers) {
    Impl& f = *impl_;
    // A running thread means start() has already succeeded; listening a second time would change
    // state that thread is using.
    if (f.thread.joinable()) {
        err = "TLS läuft schon";
        return false;
    }
    try {
        f.ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        f.ctx.use_certificate_chain_file(cert_file);
        f.ctx.use_private_key_file(key_file, ssl::context::pem);
    } catch (const std::exception& e) {
        err = "Zertifikat oder Schlüssel unbrauchbar (" + cert_file + ", " + key_file + "): " + e.what();
        return false;
    }
    try {
        f.inner = tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(inner_port));
        tcp::endpoint ep(asio::ip::make_address(bind), static_cast<unsigned short>(port));
        f.acceptor.open(ep.protocol());
        f.acceptor.set_option(tcp::acceptor::reuse_address(true));
        f.acceptor.bind(ep);
        f.acceptor.listen();
        // Read back from the socket, so that port 0 yields the port the system really chose.
        f.port = f.acceptor.local_endpoint().port();
    } catch (const std::exception& e) {
        err = "kann nicht auf " + bind + ":" + std::to_string(port) + " lauschen: " + e.what();
        return false;
    }
    // Everything the network thread reads is set before the thread starts, which is why none of it
    // needs a lock.
    f.max_conns = max_conns;
    f.max_per_address = max_per_address;
    f.peers = std::move(peers);
    f.accept();
    f.thread = std::thread([&f] {
        // An exception from a handler leaves run(), which may simply be called again without a
        // restart. A normal return means the loop was stopped, and the thread ends.
        for (;;) {
            try {
                f.ioc.run();
                return;
            } catch (const std::exception&) {
                // One broken connection must not end TLS for everyone; the loop carries on.
            }
        }
    });
    return true;
}

int TlsFront::port() const { return impl_->port; }

}  // namespace mv
