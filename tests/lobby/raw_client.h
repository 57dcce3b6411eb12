#pragma once
// A bare WebSocket client from a chosen loopback source address (127.x.y.z), so that one test
// can be many machines: it sends exactly the frames it is told to (pings included) and every
// blocking call is bounded by a time-out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lobbytest {

class RawClient {
public:
    RawClient() = default;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { close(); }

    // TCP only: the connection then sits in its opening, as a silent client's does.
    bool open(const std::string& source, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &src.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    // Sends the opening request; the HTTP status of the answer (101 when admitted), 0 when the
    // connection was closed without one.
    int handshake() {
        std::string req =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!write_all(req)) return 0;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (!read_exact(&c, 1, 5000)) return 0;
            head += c;
            if (head.size() > 8192) return 0;
        }
        if (head.rfind("HTTP/1.1 ", 0) != 0) return 0;
        return std::atoi(head.c_str() + 9);
    }

    // One masked frame (the mask is zero: the server only needs it present).
    bool send_frame(int opcode, const std::string& payload) {
        std::string f;
        f += static_cast<char>(0x80 | opcode);
        if (payload.size() < 126) {
            f += static_cast<char>(0x80 | payload.size());
        } else {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>(payload.size() >> 8);
            f += static_cast<char>(payload.size() & 0xff);
        }
        f.append(4, '\0');
        f += payload;
        return write_all(f);
    }
    bool send_text(const std::string& text) { return send_frame(0x1, text); }
    bool send_ping() { return send_frame(0x9, "p"); }

    // The next text message, skipping pongs; "" on close, error or time-out (closed() tells).
    std::string read_text(int timeout_ms = 5000) {
        for (;;) {
            unsigned char h[2];
            if (!read_exact(h, 2, timeout_ms)) return "";
            std::uint64_t len = h[1] & 0x7f;
            if (len == 126) {
                unsigned char e[2];
                if (!read_exact(e, 2, timeout_ms)) return "";
                len = (std::uint64_t{e[0]} << 8) | e[1];
            } else if (len == 127) {
                unsigned char e[8];
                if (!read_exact(e, 8, timeout_ms)) return "";
                len = 0;
                for (unsigned char b : e) len = (len << 8) | b;
            }
            if (len > (1u << 20)) return "";
            std::string body(len, '\0');
            if (len && !read_exact(body.data(), len, timeout_ms)) return "";
            int op = h[0] & 0x0f;
            if (op == 0x8) {
                closed_ = true;
                if (body.size() >= 2) close_code_ = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
                return "";
            }
            if (op == 0x1) return body;
        }
    }

    // Whether the server has ended the connection (close frame or end of stream) within the
    // time given; whatever else arrives meanwhile is read and dropped.
    bool ended_within(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) != 1) break;
            read_text(1000);
        }
        return closed_;
    }
    bool ended_now() { return ended_within(0); }
    bool closed() const { return closed_; }
    int close_code() const { return close_code_; }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    bool write_all(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool read_exact(void* out, std::size_t n, int timeout_ms) {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, timeout_ms) != 1) return false;
            ssize_t got = ::recv(fd_, p, n, 0);
            if (got <= 0) {
                closed_ = true;
                return false;
            }
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    int close_code_ = 0;
};

}  // namespace lobbytest
