/*
 * Runs a small blocking HTTP server on its own thread, so a test can script answers and inspect
 * requests while the code under test calls it. The serving thread accepts one connection, reads a
 * whole request, records it, then answers or stalls before it accepts the next. Scripts and
 * recorded requests are shared with the test's thread under one mutex, and two atomics let the
 * destructor end a blocked read.
 */
#include "tests/net/sdk_standin.h"

#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mvtest {

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back. The
// thread starts last, once the socket listens and port_ is set.
SdkStandIn::SdkStandIn() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 16);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SdkStandIn::~SdkStandIn() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // serve() stores live_fd_ before it tests stop_, and here stop_ is set before live_fd_ is
    // loaded. At least one side therefore sees the other, so a stalled recv cannot hold up join().
    int fd = live_fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
}

void SdkStandIn::script(const std::string& path, std::vector<int> statuses) {
    std::lock_guard lock(mu_);
    script_[path] = std::deque<int>(statuses.begin(), statuses.end());
}

std::vector<SdkRequest> SdkStandIn::requests() const {
    std::lock_guard lock(mu_);
    return got_;
}

std::vector<std::string> SdkStandIn::paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
}

int SdkStandIn::count(const std::string& path) const {
    int n = 0;
    for (const auto& r : requests()) n += r.path == path;
    return n;
}

void SdkStandIn::serve() {
    while (!stop_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        live_fd_ = fd;
        if (!stop_) answer(fd);
        live_fd_ = -1;
        ::close(fd);
    }
}

void SdkStandIn::answer(int fd) {
    std::string in;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = in.substr(0, head_end);
    SdkRequest req;
    std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    req.method = head.substr(0, sp1);
    // For "POST /ready HTTP/1.1" the spaces are at 4 and 11, so this takes 6 characters from index
    // 5: "/ready".
    req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        // The last header has no line end left in head; find then gives npos and substr stops at
        // the end of the string.
        std::string line = head.substr(at, head.find("\r\n", at) - at);
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
        if (lower.rfind("content-type:", 0) == 0) req.content_type = line.substr(line.find_first_not_of(' ', 13));
    }
    std::string body = in.substr(head_end + 4);
    while (body.size() < length) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        body.append(buf, static_cast<std::size_t>(n));
    }
    req.body = body;
    int status = 200;
    {
        std::lock_guard lock(mu_);
        // Recorded before any answer goes out, so even a stalled request shows up in count().
        got_.push_back(req);
        auto& s = script_[req.path];
        if (!s.empty()) {
            status = s.front();
            s.pop_front();
        }
    }
    if (status == STALL) {
        // Holds the connection until the caller hangs up (or the stand-in goes).
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        return;
    }
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n"
                       "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace mvtest
