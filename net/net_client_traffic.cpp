// Kept apart from the transport: the kernel's TCP header clashes with the one the socket
// library includes.
#include "net/net_client_traffic.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace mv {

bool tcp_traffic(int fd, uint64_t& sent, uint64_t& received) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    // Older kernels fill less of the record; the counters then read as zero.
    sent = info.tcpi_bytes_acked;
    received = info.tcpi_bytes_received;
    return true;
}

}  // namespace mv
