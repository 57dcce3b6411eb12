/*
 * Runs a WebSocket client over TLS against a local echo server, once for each pairing of
 * certificate name and trust. Trust is set through process-wide environment variables, so it has
 * to be in place before the client connects. A refused certificate must end in an error with no
 * server session; an accepted one must carry a message there and back, then close.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "net/net_client.h"
#include "tests/net/raw_peer.h"
#include "tests/net/wait.h"

namespace fs = std::filesystem;
using mv::Json;
using mv::NetClient;

namespace {

// Trusts exactly one certificate for the lifetime of the object, through the variable the
// TLS library consults when the client loads its trust store.
struct TrustOnly {
    fs::path file;
    explicit TrustOnly(const std::string& pem) {
        file = fs::temp_directory_path() / ("morvath_trust_" + std::to_string(::getpid()) + ".pem");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(file) << pem;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
        ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    }
    ~TrustOnly() {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the process.
        std::error_code ec;
        fs::remove(file, ec);
    }
};

}  // namespace

TEST(NetClientTls, VerifiesTheServerCertificate) {
    struct Case {
        const char* label;
        const char* cert_name;  // the name the certificate was issued for
        bool trusted;
        bool connects;
    };
    const Case cases[] = {
        {"trusted, matching name", "127.0.0.1", true, true},
        {"self-signed, not trusted", "127.0.0.1", false, false},
        {"trusted, issued for another name", "other.example", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mvtest::TestCert cert = mvtest::make_self_signed(c.cert_name);
        mvtest::TlsEchoServer server(cert);
        // Declared before the client, so it is destroyed after it and the trust file outlasts the
        // connection.
        std::optional<TrustOnly> trust;
        if (c.trusted) trust.emplace(cert.cert_pem);
        NetClient client;
        client.connect("wss://127.0.0.1:" + std::to_string(server.port()) + "/game");
        // Either outcome ends the wait, so refused cases need not run into the time-out.
        ASSERT_TRUE(mvtest::wait_until([&] { return !client.is_live() || client.status() == "connected"; }));
        if (!c.connects) {
            EXPECT_EQ(client.status(), "error");
            EXPECT_NE(client.error().find("certificate verify failed"), std::string::npos) << client.error();
            EXPECT_EQ(server.sessions(), 0);
            continue;
        }
        ASSERT_EQ(client.status(), "connected") << client.error();
        client.send({{"t", "echo"}, {"n", 7}});
        std::vector<Json> got;
        ASSERT_TRUE(mvtest::drain_until(client, got, [](const std::vector<Json>& g) { return !g.empty(); }));
        EXPECT_EQ(got[0]["n"], 7);
        client.close();
        ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "closed"; }));
    }
}
