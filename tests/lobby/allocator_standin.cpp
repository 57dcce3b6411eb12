/*
 * Builds two throwaway certificate authorities with OpenSSL and serves scripted HTTPS answers from
 * one background thread that uses blocking Asio calls. The certificate files must exist first,
 * since the server's constructor loads its chain, key and authority from them. It listens before
 * it starts the thread, so the port is known once it returns. Thread and test meet in Impl: its
 * mutex guards the script, the recorded requests and the release flag, while atomics carry the
 * stop flag and the descriptor in use. The destructor uses these to break the thread's blocking
 * calls, then joins it.
 */
#include "tests/lobby/allocator_standin.h"

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <utility>

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace lobbytest {

namespace {

void write_pem(const std::filesystem::path& path, X509* x) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
}

void write_pem(const std::filesystem::path& path, EVP_PKEY* k) {
    FILE* f = std::fopen(path.c_str(), "w");
    // No cipher and no passphrase, so the key is written unencrypted and loads without a prompt.
    PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

// The issuer feeds the authority key identifier and x's own public key feeds the subject key
// identifier, so both must be in place before the call.
void add_ext(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy at the end of the list, so ext is still ours to free.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate owned by the caller, who still has to set the issuer, add
// extensions and sign.
X509* new_cert(EVP_PKEY* key, const char* cn, long serial) {
    X509* x = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    return x;
}

struct Authority {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = nullptr;
    explicit Authority(const char* cn) {
        cert = new_cert(key, cn, 1);
        // Subject and issuer are the same name, which makes this a self-signed root.
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        add_ext(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert, cert, NID_subject_key_identifier, "hash");
        // Signing comes last because the signature covers the names and extensions set above.
        X509_sign(cert, key, EVP_sha256());
    }
    ~Authority() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // A leaf for `cn`, written as `name`.pem and `name`.key.
    void issue(const std::filesystem::path& dir, const std::string& name, const char* cn, const char* usage,
               const char* san, long serial) {
        EVP_PKEY* k = EVP_EC_gen("P-256");
        X509* x = new_cert(k, cn, serial);
        X509_set_issuer_name(x, X509_get_subject_name(cert));
        add_ext(x, cert, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(x, cert, NID_ext_key_usage, usage);
        // A client that checks an IP address looks for it in this extension, not in the common
        // name. Client certificates pass null and go without.
        if (san) add_ext(x, cert, NID_subject_alt_name, san);
        add_ext(x, cert, NID_authority_key_identifier, "keyid");
        X509_sign(x, key, EVP_sha256());
        write_pem(dir / (name + ".pem"), x);
        write_pem(dir / (name + ".key"), k);
        X509_free(x);
        EVP_PKEY_free(k);
    }
};

}  // namespace

AllocatorPki make_allocator_pki(const std::filesystem::path& dir) {
    Authority ca("Allocator Test CA"), other("Stranger CA");
    write_pem(dir / "ca.pem", ca.cert);
    write_pem(dir / "stranger-ca.pem", other.cert);
    ca.issue(dir, "server", "127.0.0.1", "serverAuth", "IP:127.0.0.1", 2);
    ca.issue(dir, "client", "morvath-lobby", "clientAuth", nullptr, 3);
    // Same common name and usage as the good client, so only the signing authority tells the two
    // apart.
    other.issue(dir, "stranger", "morvath-lobby", "clientAuth", nullptr, 4);
    auto p = [&](const char* f) { return (dir / f).string(); };
    // Filled by position, so the order must match the fields of AllocatorPki.
    return {p("ca.pem"),     p("server.pem"),   p("server.key"),   p("client.pem"),
            p("client.key"), p("stranger.pem"), p("stranger.key"), p("stranger-ca.pem")};
}

struct AllocatorStandIn::Impl {
    asio::io_context io;
    asio::ssl::context ctx{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    int port = 0;
    std::atomic<bool> stopping{false};
    // Descriptor of the connection being served, -1 between connections.
    std::atomic<int> live_fd{-1};
    mutable std::mutex m;
    std::condition_variable cv;
    // Never reset: after one release(), later held answers go out at once.
    bool released = false;
    std::deque<AllocatorAnswer> script;
    std::vector<AllocatorRequest> got;
    std::thread thread;
};

AllocatorStandIn::AllocatorStandIn(const AllocatorPki& pki) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.ctx.use_certificate_chain_file(pki.server_cert);
    s.ctx.use_private_key_file(pki.server_key, asio::ssl::context::pem);
    s.ctx.load_verify_file(pki.ca);
    // With verify_peer alone, a server would still accept a client that sends no certificate.
    s.ctx.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    // Port 0 lets the system pick a free one, read back below for url().
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(ep.protocol());
    s.acceptor.bind(ep);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    s.thread = std::thread([this, &s] {
        while (!s.stopping) {
            tcp::socket sock(s.io);
            boost::system::error_code ec;
            s.acceptor.accept(sock, ec);
            // The destructor's wake-up connection ends here: continue returns to the loop
            // condition, which sees the stop flag.
            if (s.stopping || ec) continue;
            s.live_fd = sock.native_handle();
            asio::ssl::stream<tcp::socket&> tls(sock, s.ctx);
            tls.handshake(asio::ssl::stream_base::server, ec);
            if (ec) {
                ++refused_;
                s.live_fd = -1;
                continue;
            }
            AllocatorRequest req;
            if (X509* peer = SSL_get_peer_certificate(tls.native_handle())) {
                char cn[256] = {};
                X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
                req.client = cn;
                X509_free(peer);
            }
            asio::streambuf buf;
            // read_until may read past the blank line; head_len marks where the head ends, and the
            // rest is the start of the body.
            std::size_t head_len = asio::read_until(tls, buf, "\r\n\r\n", ec);
            if (ec) {
                s.live_fd = -1;
                continue;
            }
            std::string all(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
            std::string head = all.substr(0, head_len);
            // For "POST /gameserverallocation HTTP/1.1" the spaces are at 4 and 26, so the path is
            // the 21 characters from 5.
            std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
            req.method = head.substr(0, sp1);
            req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t length = 0;
            for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();
                 at = head.find("\r\n", at + 2)) {
                std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
                std::string lower = line;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Names are matched in the lower-case copy, values cut from the original line. 15
                // is the length of "content-length:", and 13 below that of "content-type:".
                if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
                if (lower.rfind("content-type:", 0) == 0) req.content_type = line.substr(line.find_first_not_of(' ', 13));
            }
            std::string body = all.substr(head_len);
            if (body.size() < length) {
                // These bytes are already in body, so the buffer is emptied before the missing
                // ones are read. With a length of 120 and 20 bytes here, 100 more are read.
                buf.consume(buf.size());
                asio::read(tls, buf, asio::transfer_exactly(length - body.size()), ec);
                body.append(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
            }
            req.body = body;
            AllocatorAnswer a{500, "{\"code\":13,\"message\":\"stand-in script used up\"}"};
            {
                // Recording and taking the answer share one lock, so a test that sees the request
                // may set a new script without changing this answer.
                std::lock_guard lock(s.m);
                s.got.push_back(req);
                if (!s.script.empty()) {
                    a = s.script.front();
                    s.script.pop_front();
                }
            }
            if (a.status == -1) {
                std::unique_lock lock(s.m);
                s.cv.wait(lock, [&] { return s.released || s.stopping; });
                a.status = 200;
            }
            if (a.status == 0) {
                char c;
                // Reads the raw socket beneath TLS and drops the bytes; end of stream, an error or
                // the destructor's shutdown ends the loop.
                while (!s.stopping && sock.read_some(asio::buffer(&c, 1), ec) > 0) {
                }
            } else {
                std::string resp = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\n" +
                                   "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                   a.body;
                asio::write(tls, asio::buffer(resp), ec);
                tls.shutdown(ec);
            }
            // Cleared while sock is still open, as the system may reuse the number after it
            // closes.
            s.live_fd = -1;
        }
    });
}

AllocatorStandIn::~AllocatorStandIn() {
    Impl& s = *impl_;
    {
        // Set under the lock so that a held answer cannot test its condition, miss the notify and
        // sleep on.
        std::lock_guard lock(s.m);
        s.stopping = true;
    }
    s.cv.notify_all();
    // shutdown() wakes a blocked read but leaves the descriptor to sock, which closes it.
    if (int fd = s.live_fd.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    {
        // accept() has no time-out, so a connection to our own port wakes it. A failure is
        // ignored.
        boost::system::error_code ec;
        tcp::socket poke(s.io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(s.port)), ec);
    }
    s.thread.join();
}

std::string AllocatorStandIn::url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

void AllocatorStandIn::script(std::vector<AllocatorAnswer> answers) {
    std::lock_guard lock(impl_->m);
    // Replaces answers not yet used instead of adding to them.
    impl_->script.assign(answers.begin(), answers.end());
}

void AllocatorStandIn::release() {
    {
        std::lock_guard lock(impl_->m);
        impl_->released = true;
    }
    impl_->cv.notify_all();
}

std::vector<AllocatorRequest> AllocatorStandIn::requests() const {
    std::lock_guard lock(impl_->m);
    return impl_->got;
}

}  // namespace lobbytest
