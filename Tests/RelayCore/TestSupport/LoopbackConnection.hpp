#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RelayCoreTests {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);
// A frame: the payload's length as 4 bytes big-endian, then the payload.
Bytes frameOf(std::span<const std::uint8_t> payload);
Bytes frameOf(std::string_view payload);

// A plain TCP client on loopback whose reads give up after a deadline instead of hanging.
class LoopbackConnection {
public:
    explicit LoopbackConnection(std::uint16_t port);
    // Connects from `source`, an address of the loopback network such as 127.0.0.2, so that a
    // test can play several hosts.
    LoopbackConnection(std::uint16_t port, std::string_view source);

    void send(std::span<const std::uint8_t> bytes);
    void send(std::string_view text) { send(bytesOf(text)); }

    // Exactly `count` bytes; throws when the connection ends or the deadline passes first.
    Bytes read(std::size_t count);
    std::string readText(std::size_t count);
    // Every byte until the other side closes; throws when the deadline passes first.
    Bytes readUntilClosed();
    // Ends this side's sending (a half-close); reading goes on.
    void shutdownSending();
    void close();

private:
    template <typename Operation>
    void runWithDeadline(Operation&& operation);

    asio::io_context context_;
    asio::ip::tcp::socket socket_;
    std::chrono::seconds deadline_{10};
};

} // namespace RelayCoreTests
