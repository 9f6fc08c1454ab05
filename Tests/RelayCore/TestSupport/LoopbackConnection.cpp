/*
 * Implements the test client: frame helpers that prefix a payload with its length, blocking
 * writes, and reads that run the connection's own io_context for at most deadline_, so a relay
 * that never answers fails a test instead of hanging it. Every read goes through runWithDeadline,
 * which starts an async operation, runs the context, and turns a missed deadline or an error code
 * into an exception. readUntilClosed then turns the expected end of stream back into a return
 * value.
 */
#include "TestSupport/LoopbackConnection.hpp"

#include <optional>
#include <stdexcept>
#include <system_error>

namespace RelayCoreTests {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes frameOf(std::span<const std::uint8_t> payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    // A length of 300 (0x12C) becomes the bytes 00 00 01 2C.
    Bytes frame{static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes frameOf(std::string_view payload) {
    return frameOf(bytesOf(payload));
}

LoopbackConnection::LoopbackConnection(std::uint16_t port) : socket_(context_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    // no_delay sends small writes, such as a one-byte probe, at once instead of holding them back.
    socket_.set_option(asio::ip::tcp::no_delay(true));
}

LoopbackConnection::LoopbackConnection(std::uint16_t port, std::string_view source)
    : socket_(context_) {
    socket_.open(asio::ip::tcp::v4());
    // Port 0 lets the system pick the client's port, and the address decides which source the
    // relay sees.
    socket_.bind({asio::ip::make_address_v4(source), 0});
    socket_.connect({asio::ip::address_v4::loopback(), port});
    socket_.set_option(asio::ip::tcp::no_delay(true));
}

void LoopbackConnection::send(std::span<const std::uint8_t> bytes) {
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

template <typename Operation>
void LoopbackConnection::runWithDeadline(Operation&& operation) {
    std::optional<std::error_code> outcome;
    operation([&](const std::error_code& error, std::size_t) { outcome = error; });
    // restart is needed because a previous run_for leaves the context stopped, and without it this
    // run would return at once.
    context_.restart();
    context_.run_for(deadline_);
    if (!outcome) {
        // Cancelling and then running to completion lets the handler finish before `outcome` and
        // the caller's buffer, which it captures by reference, go out of scope.
        socket_.cancel();
        context_.restart();
        context_.run();
        throw std::runtime_error("no answer before the deadline");
    }
    if (*outcome) {
        throw std::system_error(*outcome);
    }
}

Bytes LoopbackConnection::read(std::size_t count) {
    Bytes bytes(count);
    runWithDeadline([&](auto handler) { asio::async_read(socket_, asio::buffer(bytes), handler); });
    return bytes;
}

std::string LoopbackConnection::readText(std::size_t count) {
    const Bytes bytes = read(count);
    return std::string(bytes.begin(), bytes.end());
}

Bytes LoopbackConnection::readUntilClosed() {
    Bytes bytes;
    std::error_code ended;
    try {
        runWithDeadline(
            [&](auto handler) { asio::async_read(socket_, asio::dynamic_buffer(bytes), handler); });
    } catch (const std::system_error& error) {
        ended = error.code();
    }
    // Only a system_error is caught, so a missed deadline still throws. End of stream and a reset
    // both count as closed.
    if (ended != asio::error::eof && ended != asio::error::connection_reset) {
        throw std::runtime_error("the connection was not closed: " + ended.message());
    }
    return bytes;
}

void LoopbackConnection::shutdownSending() {
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send);
}

void LoopbackConnection::close() {
    std::error_code ignored;
    // Errors are ignored so that closing a connection the relay already reset or closed does not
    // throw.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

} // namespace RelayCoreTests
