#pragma once

#include "P2P/TransportError.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace P2P {

class StreamLease;

// The two halves of a bi-directional stream share the stream: once every copy of both is gone,
// a side still open is reset (the peer's writes and reads on it fail), so a stream nobody
// finished never stays open.

// The sending half of a bi-directional stream.
class SendStream {
public:
    explicit SendStream(std::shared_ptr<StreamLease> lease) : lease_(std::move(lease)) {}

    // Returns once the bytes are queued and the stream's unacknowledged backlog is small
    // again (see setBacklogLimit); fails when the stream or its connection has broken. Writes
    // that follow each other quickly go out together.
    asio::awaitable<void> writeAll(std::vector<std::uint8_t> bytes);
    asio::awaitable<void> writeAll(std::span<const std::uint8_t> bytes);
    asio::awaitable<void> writeAll(std::string_view text);
    // The peer sees the end of the stream after everything written before.
    asio::awaitable<void> finish();

    // How much written and not yet acknowledged makes writeAll wait, 2 MiB unless set. A small
    // limit suits a stream that needs no great throughput: while its reader stalls it holds
    // that much and no more.
    void setBacklogLimit(std::size_t bytes) const;

    // Runs `onStopped` once, on the transport's thread, as soon as nothing written can reach
    // the peer any more: it stopped reading or reset the stream, or the connection closed or
    // was lost (at once if that has happened). Never after the stream ended cleanly. Keep it
    // short: it holds the transport up.
    void whenStopped(std::function<void()> onStopped) const;

private:
    std::shared_ptr<StreamLease> lease_;
};

// The receiving half of a bi-directional stream.
class RecvStream {
public:
    struct Piece {
        std::vector<std::uint8_t> bytes;
        bool last = false; // the stream ended with these bytes
    };

    explicit RecvStream(std::shared_ptr<StreamLease> lease) : lease_(std::move(lease)) {}

    // At most maxBytes (at least one); none at the end of the stream.
    asio::awaitable<std::optional<std::vector<std::uint8_t>>> read(std::size_t maxBytes);
    // As read(), telling whether the stream ended with the bytes, so that a short message
    // takes one call; an empty last piece at the end of the stream.
    asio::awaitable<Piece> readPiece(std::size_t maxBytes);
    // Everything up to the end of the stream; fails with readLimitExceeded as soon as more
    // than `limit` bytes arrived.
    asio::awaitable<std::vector<std::uint8_t>> readToEnd(std::size_t limit);
    // Tells the peer to send no more (its writes fail) and drops what arrived unread; the
    // sending half goes on.
    void stopReading() const;

private:
    std::shared_ptr<StreamLease> lease_;
};

struct BiStream {
    SendStream send;
    RecvStream recv;
};

} // namespace P2P
