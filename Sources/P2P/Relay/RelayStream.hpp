#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Relay/RelayFrame.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace P2P {

// One relay connection's byte stream, plain TCP or TLS, read and written in frames.
class RelayStream {
public:
    explicit RelayStream(asio::ip::tcp::socket socket) : plain_(std::move(socket)) {}
    RelayStream(asio::ip::tcp::socket socket, asio::ssl::context& tls)
        : tls_(std::in_place, std::move(socket), tls) {}

    // TLS only: the server's handshake, or the client's with the host name it checks.
    asio::awaitable<void> handshakeAsServer();
    asio::awaitable<void> handshakeAsClient(const std::string& hostName);

    // Throws TransportError(connectionLost) on a broken stream or a malformed frame, one
    // longer than `maxPayload` included.
    asio::awaitable<RelayFrame> readFrame(std::size_t maxPayload = RelayFrame::maxPayloadBytes);
    asio::awaitable<void> write(std::span<const std::uint8_t> bytes);

    std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const;
    void close();

    // The TCP connection below (to connect it, or below TLS).
    asio::ip::tcp::socket& socket();
    const asio::ip::tcp::socket& socket() const;

private:
    asio::awaitable<void> readExactly(std::span<std::uint8_t> into);

    std::optional<asio::ip::tcp::socket> plain_;
    std::optional<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
};

} // namespace P2P
