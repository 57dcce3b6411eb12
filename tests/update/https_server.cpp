/*
 * Runs a blocking TLS server on its own threads and issues the certificates it needs.
 * make_test_pki signs a server certificate with a fresh authority; the constructor loads the
 * result, listens and starts accept_loop, which gives an accepted connection a thread running
 * serve and then session. Callers and sessions share the routes, counters and open sockets in Impl
 * under the mutex m. On destruction stopping is set first, then whatever blocks is woken, then the
 * accept thread and last the sessions are joined; another order could leave a join waiting for
 * good.
 */
#include "tests/update/https_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace mvtest {

namespace {

// The pointer from BIO_get_mem_data belongs to the BIO, so the text is copied out before BIO_free.
// It has no terminating zero, hence the explicit length.
std::string pem_of(X509* x) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* k) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

// The context names issuer and subject so that values such as "hash" and "keyid" can be computed
// from their certificates. X509_add_ext stores a copy at the end of the list, so the extension is
// freed here.
void add_ext(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// X.509 counts versions from zero: 2 means version 3, which extensions need. Validity runs from an
// hour ago to a day ahead, which tolerates a slightly slow clock. The caller owns the certificate
// and still has to set the issuer, add extensions and sign, in that order, since the signature
// covers the rest.
X509* new_cert(EVP_PKEY* key, const char* cn, long serial) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    return x;
}

}  // namespace

TestPki make_test_pki() {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    X509* ca = new_cert(ca_key, "Morvath Test CA", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the leaf is built: the leaf's "keyid" extension copies this
    // identifier from the authority.
    add_ext(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, ca_key, EVP_sha256());

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* leaf = new_cert(key, "127.0.0.1", 2);
    X509_set_issuer_name(leaf, X509_get_subject_name(ca));
    add_ext(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
    // Clients that connect by address match it against this entry, not against a DNS name.
    add_ext(leaf, ca, NID_subject_alt_name, "IP:127.0.0.1");
    add_ext(leaf, ca, NID_authority_key_identifier, "keyid");
    X509_sign(leaf, ca_key, EVP_sha256());

    TestPki pki{pem_of(ca), pem_of(leaf), pem_of(key)};
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
    return pki;
}

// io is never run; it only backs the sockets, because accepts, reads and writes block their own
// threads. m guards routes, hits, requests, live_fds and sessions.
struct HttpsServer::Impl {
    asio::io_context io;
    asio::ssl::context ctx{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    int port = 0;
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex m;
    std::condition_variable cv;
    std::map<std::string, Route> routes;
    std::map<std::string, int> hits;
    int requests = 0;
    std::set<int> live_fds;
    std::vector<std::thread> sessions;

    void serve(tcp::socket sock) {
        int fd = sock.native_handle();
        {
            // Checking stopping and adding the descriptor under one lock leaves no gap: either the
            // destructor finds the descriptor and shuts it down, or this thread sees stopping and
            // leaves.
            std::lock_guard<std::mutex> lock(m);
            if (stopping) return;
            live_fds.insert(fd);
        }
        try {
            session(sock);
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> lock(m);
        // Runs while sock is still open, as a parameter outlives the locals. The destructor
        // therefore can't shut down a number the system has already given to another socket.
        live_fds.erase(fd);
    }

    void session(tcp::socket& sock) {
        asio::ssl::stream<tcp::socket&> tls(sock, ctx);
        boost::system::error_code ec;
        tls.handshake(asio::ssl::stream_base::server, ec);
        if (ec) return;
        asio::streambuf buf;
        asio::read_until(tls, buf, "\r\n\r\n", ec);
        if (ec) return;
        std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
        // For "GET /a.zip HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters
        // from 4. A query string would stay part of it. A request line without two spaces gives an
        // empty path.
        size_t sp1 = head.find(' ');
        size_t sp2 = head.find(' ', sp1 + 1);
        std::string path = sp1 == std::string::npos || sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
        Route r;
        bool found = false;
        {
            // Counts the request before looking for a route, so a 404 counts too. The route is
            // copied, which lets set and remove go on while a slow answer is being written without
            // the lock.
            std::lock_guard<std::mutex> lock(m);
            ++requests;
            ++hits[path];
            auto it = routes.find(path);
            if (it != routes.end()) {
                r = it->second;
                found = true;
            }
        }
        if (!found) {
            asio::write(tls, asio::buffer(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")), ec);
            tls.shutdown(ec);
            return;
        }
        if (r.mode == Route::body) {
            std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(r.data.size()) +
                               "\r\nConnection: close\r\n\r\n" + r.data;
            asio::write(tls, asio::buffer(resp), ec);
            tls.shutdown(ec);
            return;
        }
        if (r.mode == Route::stall) {
            // Promises 100000 bytes but sends just r.data, so with shorter data the client keeps
            // waiting for the rest.
            std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + r.data;
            asio::write(tls, asio::buffer(resp), ec);
            // The wait releases m while it sleeps. A client that hangs up doesn't end it; the
            // thread stays until the destructor notifies.
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return stopping.load(); });
            return;
        }
        // Endless: a body without a length that only ends when the client gives up.
        asio::write(tls, asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")), ec);
        // Sent in pieces of 65536 bytes; a failed write, from a client that left or from the
        // destructor's shutdown, ends the loop.
        std::string chunk(1 << 16, 'x');
        while (!ec && !stopping) asio::write(tls, asio::buffer(chunk), ec);
    }

    void accept_loop() {
        for (;;) {
            tcp::socket sock(io);
            boost::system::error_code ec;
            acceptor.accept(sock, ec);
            // Tested before ec, so the connection made just to wake this thread is dropped without
            // a session.
            if (stopping) return;
            if (ec) continue;
            std::lock_guard<std::mutex> lock(m);
            sessions.emplace_back([this, s = std::move(sock)]() mutable { serve(std::move(s)); });
        }
    }
};

HttpsServer::HttpsServer(const TestPki& pki) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.ctx.use_certificate_chain(asio::buffer(pki.cert_pem));
    s.ctx.use_private_key(asio::buffer(pki.key_pem), asio::ssl::context::pem);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(ep.protocol());
    s.acceptor.bind(ep);
    s.acceptor.listen();
    // Binding to port 0 lets the system choose a free port, which is known only after bind. It is
    // stored before the accept thread starts and doesn't change afterwards, so url reads it
    // without a lock.
    s.port = s.acceptor.local_endpoint().port();
    s.accept_thread = std::thread([&s] { s.accept_loop(); });
}

HttpsServer::~HttpsServer() {
    Impl& s = *impl_;
    {
        // Setting stopping under m keeps a stalled session from testing it, finding false and then
        // missing the notify.
        std::lock_guard<std::mutex> lock(s.m);
        s.stopping = true;
        // Wakes every session blocked in a read or write.
        for (int fd : s.live_fds) ::shutdown(fd, SHUT_RDWR);
    }
    s.cv.notify_all();
    // Wakes the accept with one last connection.
    {
        boost::system::error_code ec;
        tcp::socket poke(s.io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(s.port)), ec);
    }
    s.accept_thread.join();
    // Once the accept thread is joined no session can be added. The list is moved out so that the
    // joins run without m, which a finishing session needs to erase its descriptor.
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> lock(s.m);
        sessions.swap(s.sessions);
    }
    for (std::thread& t : sessions) t.join();
}

std::string HttpsServer::url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

void HttpsServer::set(const std::string& path, Route r) {
    std::lock_guard<std::mutex> lock(impl_->m);
    // Replaces an existing route; a request that has already copied the old one finishes with it.
    impl_->routes[path] = std::move(r);
}

void HttpsServer::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->routes.erase(path);
}

int HttpsServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    // find rather than [] lets a path nobody requested read as 0 without adding an entry.
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

int HttpsServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->requests;
}

}  // namespace mvtest
