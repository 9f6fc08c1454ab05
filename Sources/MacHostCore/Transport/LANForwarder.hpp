#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace MacHostCore {

// Relays one accepted connection byte for byte to 127.0.0.1:upstreamPort, on the inbound
// socket's executor, which must be serial. A forwarder keeps itself alive while it runs; the end
// of either direction (end of stream, receive or send error) ends both.
class LANForwarder : public std::enable_shared_from_this<LANForwarder> {
    struct Token {
        explicit Token() = default;
    };

public:
    // At most this much of each direction is in flight inside the forwarder.
    static constexpr std::size_t maxChunkSize = 65536;

    // Closes the inbound connection at once when upstreamPort is no TCP port, and as soon as
    // the upstream connection fails (refused, unreachable).
    static void start(asio::ip::tcp::socket inbound, std::int64_t upstreamPort);

    LANForwarder(Token, asio::ip::tcp::socket inbound);

private:
    void connect(std::uint16_t upstreamPort);
    static asio::awaitable<void> pump(std::shared_ptr<LANForwarder> forwarder,
                                      asio::ip::tcp::socket& from, asio::ip::tcp::socket& to);
    void end(asio::ip::tcp::socket& to);
    void cancel();

    asio::ip::tcp::socket inbound_;
    asio::ip::tcp::socket outbound_;
    bool cancelled_ = false;
};

} // namespace MacHostCore
