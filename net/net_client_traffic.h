#pragma once
#include <cstdint>

namespace mv {

// The bytes a connected TCP socket has sent (acknowledged by the peer) and received, as they
// crossed the wire: a WebSocket's frames after compression. False when the kernel cannot say.
bool tcp_traffic(int fd, uint64_t& sent, uint64_t& received);

}  // namespace mv
