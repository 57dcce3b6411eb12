#include <utility>  // first: Boost 1.74 under C++20 needs it before its own headers

#include "net/loopback_post.h"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

LoopbackAnswer post_to_loopback(const LoopbackPost& call) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    // Set once and not renewed, so connect, write and read share this one deadline.
    stream.expires_after(std::chrono::milliseconds(call.timeout_ms));
    http::request<http::string_body> req{http::verb::post, call.path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(call.port));
    req.set(http::field::content_type, call.content_type);
    req.body() = call.body;
    req.prepare_payload();
    beast::flat_buffer buffer;
    // Whatever the service sends back is only counted, never kept beyond this much.
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024);
    beast::error_code failed;
    bool answered = false;

    const asio::ip::tcp::endpoint to(asio::ip::address_v4::loopback(), static_cast<unsigned short>(call.port));
    stream.async_connect(to, [&](beast::error_code ec) {
        if (ec) return void(failed = ec);
        http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
            if (ec) return void(failed = ec);
            http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
                if (ec) return void(failed = ec);
                answered = true;
            });
        });
    });
    bool was_cut = false;
    while (!io.stopped()) {
        // The loop counts as stopped once no callback is pending; until then the flag is looked at
        // about every 20 ms.
        io.run_for(std::chrono::milliseconds(20));
        if (call.cut && call.cut->load() && !was_cut) {
            was_cut = true;
            stream.cancel();
        }
    }
    LoopbackAnswer out;
    // Tested first, because the cancelled step leaves an error of its own in `failed`.
    if (was_cut) out.error = "abgebrochen";
    else if (failed == beast::error::timeout) out.error = "Timeout";
    else if (failed) out.error = failed.message();
    else if (answered) out.status = static_cast<int>(parser.get().result_int());
    return out;
}

}  // namespace mv
