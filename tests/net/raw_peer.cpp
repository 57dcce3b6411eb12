/*
 * Provides the loopback peers that the transport tests talk to. RawWs makes Beast's asynchronous
 * calls blocking: each call starts one operation whose handler sets a local flag, then drives a
 * private io_context until the flag is set. RawServer accepts on its own thread and moves each
 * socket into a fresh RawWs for the script, one connection at a time. TlsEchoServer keeps a single
 * loop turning on its thread, where sessions live as long as a pending handler holds them. The
 * stop flags and session counters are atomic because the test's thread and the server's thread
 * share them.
 */
#include <utility>  // first: Boost 1.74 under C++20 needs it before its own headers

#include "tests/net/raw_peer.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace mvtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The loop turns only inside wait, so handlers run on the calling thread and need no locks. ioc is
// declared before ws because the stream is built on it and must be destroyed first.
struct RawWs::Impl {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    beast::flat_buffer buf;

    // Runs the loop until the one pending operation has set `done`. On a time-out the socket is
    // closed, which ends the operation, and false is returned.
    bool wait(const bool& done, double timeout_s) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // An io_context that ran out of work stays stopped, and without a restart the next
            // run_for would return at once.
            ioc.restart();
            ioc.run_for(20ms);
        }
        if (done) return true;
        beast::error_code ignored;
        ws.next_layer().close(ignored);
        // The handler writes to `done` and `ec` on the caller's stack, so wait may not return
        // before it has run, not even after a time-out.
        while (!done) {
            ioc.restart();
            ioc.run_for(20ms);
        }
        return false;
    }

    bool write(const std::string& data, bool text) {
        bool done = false;
        beast::error_code ec;
        ws.text(text);
        // The buffer only refers to `data`. That is enough because wait does not return until the
        // handler has run.
        ws.async_write(asio::buffer(data), [&](beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        // The order matters: `ec` means something only after wait has run the handler.
        return wait(done, 10.0) && !ec;
    }

    // Takes over a connected IPv4 descriptor and binds it to this object's own loop, then answers
    // the client's opening handshake.
    bool accept_fd(int fd) {
        beast::error_code ec;
        ws.next_layer().assign(tcp::v4(), fd, ec);
        if (ec) return false;
        bool done = false;
        ws.async_accept([&](beast::error_code e) {
            ec = e;
            done = true;
        });
        return wait(done, 10.0) && !ec;
    }
};

RawWs::RawWs() : impl(std::make_unique<Impl>()) {}
// Defined here and not in the header, because destroying the unique_ptr needs the complete Impl.
RawWs::~RawWs() = default;

bool RawWs::connect(int port, const std::vector<std::pair<std::string, std::string>>& headers, int* http_status) {
    if (http_status) *http_status = 0;
    bool done = false;
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    impl->ws.next_layer().async_connect(ep, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    // A failure at the TCP stage leaves the status at 0, as no HTTP answer was received.
    if (!impl->wait(done, 10.0) || ec) return false;
    // Headers and compression are part of the upgrade request, so both options must be set before
    // the handshake starts. The decorator holds its own copy of the headers, since the stream
    // keeps it beyond this call.
    impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    if (compress) {
        websocket::permessage_deflate pmd;
        pmd.client_enable = true;
        impl->ws.set_option(pmd);
    }
    websocket::response_type res;
    // A fresh response would report 200. Starting from unknown, which is 0, lets a handshake that
    // got no answer be told apart from a refusal.
    res.result(http::status::unknown);
    done = false;
    impl->ws.async_handshake(res, "127.0.0.1:" + std::to_string(port), "/", [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    // The result is held back so that the status is stored on failure too; a refusal with 401, for
    // example, returns false and reports 401.
    bool in_time = impl->wait(done, 10.0);
    if (http_status) *http_status = static_cast<int>(res.result_int());
    return in_time && !ec;
}

bool RawWs::send_text(const std::string& data) { return impl->write(data, true); }

bool RawWs::send_binary(const std::string& data) { return impl->write(data, false); }

// The result starts as `failed`, and time-outs and errors other than a close return it unchanged.
// After a time-out the socket is closed, so the connection cannot be used again.
RawRead RawWs::read(double timeout_s) {
    RawRead out;
    // async_read appends to the buffer, so the previous message has to be removed first.
    impl->buf.consume(impl->buf.size());
    bool done = false;
    beast::error_code ec;
    impl->ws.async_read(impl->buf, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!impl->wait(done, timeout_s)) return out;
    if (ec == websocket::error::closed) {
        out.kind = RawRead::closed;
        out.close_code = impl->ws.reason().code;
        return out;
    }
    if (ec) return out;
    out.kind = impl->ws.got_text() ? RawRead::text : RawRead::binary;
    out.data = beast::buffers_to_string(impl->buf.data());
    return out;
}

bool RawWs::close(int code) {
    bool done = false;
    beast::error_code ec;
    impl->ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)), [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    return impl->wait(done, 10.0) && !ec;
}

// Errors are ignored because the other side may already have ended the connection.
void RawWs::drop() {
    beast::error_code ignored;
    impl->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    impl->ws.next_layer().close(ignored);
}

// This loop serves only the accepting; each RawWs brings its own.
struct RawServer::Impl {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::function<void(RawWs&)> script;
    std::atomic<bool> stop{false};
    std::atomic<int> sessions{0};
    std::thread thread;

    // While a script runs, further clients wait in the listen queue. A failed accept or handshake
    // is not counted and the loop goes on to the next client.
    void serve() {
        while (!stop) {
            tcp::socket socket(ioc);
            bool done = false;
            beast::error_code ec;
            acceptor.async_accept(socket, [&](beast::error_code e) {
                ec = e;
                done = true;
            });
            // Running in slices of 20 ms lets the thread notice `stop` although no client arrives.
            while (!done && !stop) {
                ioc.restart();
                ioc.run_for(20ms);
            }
            // The pending accept still refers to the local socket, flag and error code. It is
            // cancelled and the loop run until its handler has finished, before those go out of
            // scope.
            if (!done) {
                beast::error_code ignored;
                acceptor.cancel(ignored);
                ioc.restart();
                ioc.run();
                return;
            }
            if (ec) continue;
            RawWs peer;
            // release() detaches the descriptor from this server's loop, so that the peer can
            // attach it to its own.
            if (!peer.impl->accept_fd(socket.release())) continue;
            ++sessions;
            script(peer);
        }
    }
};

// Port 0 lets the kernel choose, so the real port can be read only after bind. The thread starts
// last, when script and acceptor are ready; a client may connect as soon as the constructor
// returns.
RawServer::RawServer(std::function<void(RawWs&)> script) : impl_(std::make_unique<Impl>()) {
    impl_->script = std::move(script);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->thread = std::thread([this] { impl_->serve(); });
}

RawServer::~RawServer() {
    impl_->stop = true;
    // `stop` is looked at only between scripts, so the join waits for a running script to return.
    impl_->thread.join();
}

int RawServer::sessions() const { return impl_->sessions; }

namespace {

// Returns the descriptor, which the caller must close, and stores the kernel's choice of port in
// host byte order.
int bound_loopback_socket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

SilentListener::SilentListener() {
    fd_ = bound_loopback_socket(port_);
    ::listen(fd_, 16);
}

SilentListener::~SilentListener() { ::close(fd_); }

// Binding finds a free port and closing gives it back. The kernel may hand it out again, so it
// should be used before other listeners are opened.
int closed_port() {
    int port = 0;
    int fd = bound_loopback_socket(port);
    ::close(fd);
    return port;
}

namespace {

// Copies the bytes, because the memory belongs to the BIO and goes away with it.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, std::size_t(n));
}

}  // namespace

TestCert make_self_signed(const std::string& name) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from one hour ago until one day ahead, so a slightly slow clock does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // Issuer and subject are the same name, and the key below signs its own certificate: that
    // makes it self-signed.
    X509_set_issuer_name(x, subject);
    beast::error_code not_ip;
    asio::ip::make_address(name, not_ip);
    std::string san = (not_ip ? "DNS:" : "IP:") + name;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    X509_add_ext(x, ext, -1);
    // X509_add_ext stored a copy, so this one still has to be freed.
    X509_EXTENSION_free(ext);
    // Signing comes last because the signature covers the fields and the extension set above.
    X509_sign(x, key, EVP_sha256());

    TestCert out;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    out.cert_pem = bio_text(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be loaded without a password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.key_pem = bio_text(bio);
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

namespace {

using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Must be owned by a shared_ptr, as start and read call shared_from_this. Each handler holds
// `self`, so the session lives while an operation is pending and disappears when one fails, with
// no list of sessions to maintain.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    EchoSession(tcp::socket socket, asio::ssl::context& ctx, std::atomic<int>& sessions)
        : ws_(std::move(socket), ctx), sessions_(sessions) {}
    void start() {
        ws_.next_layer().async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->ws_.async_accept([self](beast::error_code ec2) {
                if (ec2) return;
                // Counted only after both the TLS and the WebSocket handshake, so a client that
                // rejects the certificate adds nothing.
                ++self->sessions_;
                self->read();
            });
        });
    }

private:
    void read() {
        buf_.consume(buf_.size());
        ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->ws_.text(true);
            // The write sends straight from buf_, so the next read, which empties it, may start
            // only in this handler.
            self->ws_.async_write(self->buf_.data(), [self](beast::error_code ec2, std::size_t) {
                if (!ec2) self->read();
            });
        });
    }
    TlsStream ws_;
    beast::flat_buffer buf_;
    std::atomic<int>& sessions_;
};

}  // namespace

struct TlsEchoServer::Impl {
    asio::ssl::context ctx{asio::ssl::context::tls_server};  // outlives the sessions in the loop
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::atomic<bool> stop{false};
    std::atomic<int> sessions{0};
    std::thread thread;

    // Each accept starts the next one. An abort ends the chain, while other errors just move on to
    // the next client.
    void accept_next() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) std::make_shared<EchoSession>(std::move(socket), ctx, sessions)->start();
            accept_next();
        });
    }
};

TlsEchoServer::TlsEchoServer(const TestCert& cert) : impl_(std::make_unique<Impl>()) {
    impl_->ctx.use_certificate_chain(asio::buffer(cert.cert_pem));
    impl_->ctx.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // Queued before the thread starts, so the loop has work from its first turn.
    impl_->accept_next();
    impl_->thread = std::thread([this] {
        // Short slices again, so the destructor waits only briefly for the thread to see `stop`.
        while (!impl_->stop) {
            impl_->ioc.restart();
            impl_->ioc.run_for(20ms);
        }
    });
}

TlsEchoServer::~TlsEchoServer() {
    impl_->stop = true;
    // Once the thread has ended no handler can run any more, so Impl may be destroyed. Operations
    // still pending are discarded with the loop, which releases their sessions.
    impl_->thread.join();
}

int TlsEchoServer::sessions() const { return impl_->sessions; }

}  // namespace mvtest
