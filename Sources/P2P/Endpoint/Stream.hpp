#pragma once

#include "P2P/TransportError.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace P2P {

class ConnectionLease;
class QuicStream;

// The sending half of a bi-directional stream.
class SendStream {
public:
    SendStream(std::shared_ptr<ConnectionLease> lease, std::shared_ptr<QuicStream> stream)
        : lease_(std::move(lease)), stream_(std::move(stream)) {}

    // Returns once the bytes are queued and the stream's unacknowledged backlog is small
    // again; fails when the stream or its connection has broken. Writes that follow each
    // other quickly go out together.
    asio::awaitable<void> writeAll(std::vector<std::uint8_t> bytes);
    asio::awaitable<void> writeAll(std::span<const std::uint8_t> bytes);
    asio::awaitable<void> writeAll(std::string_view text);
    // The peer sees the end of the stream after everything written before.
    asio::awaitable<void> finish();

private:
    std::shared_ptr<ConnectionLease> lease_;
    std::shared_ptr<QuicStream> stream_;
};

// The receiving half of a bi-directional stream.
class RecvStream {
public:
    RecvStream(std::shared_ptr<ConnectionLease> lease, std::shared_ptr<QuicStream> stream)
        : lease_(std::move(lease)), stream_(std::move(stream)) {}

    // At most maxBytes (at least one); none at the end of the stream.
    asio::awaitable<std::optional<std::vector<std::uint8_t>>> read(std::size_t maxBytes);
    // Everything up to the end of the stream; fails with readLimitExceeded as soon as more
    // than `limit` bytes arrived.
    asio::awaitable<std::vector<std::uint8_t>> readToEnd(std::size_t limit);

private:
    std::shared_ptr<ConnectionLease> lease_;
    std::shared_ptr<QuicStream> stream_;
};

struct BiStream {
    SendStream send;
    RecvStream recv;
};

} // namespace P2P
