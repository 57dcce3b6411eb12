#pragma once
// Both ends of every connection compress (permessage-deflate): the world's lists repeat from one
// state message to the next, and a stream keeps its dictionary between messages. The small
// window and memory level keep a connection's cost near 20 KiB, whatever its peer offers.
#include <boost/beast/websocket/option.hpp>

namespace mv {

inline boost::beast::websocket::permessage_deflate compression() {
    boost::beast::websocket::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.client_enable = true;
    pmd.server_max_window_bits = 12;
    pmd.client_max_window_bits = 12;
    pmd.memLevel = 4;
    pmd.compLevel = 6;
    return pmd;
}

}  // namespace mv
