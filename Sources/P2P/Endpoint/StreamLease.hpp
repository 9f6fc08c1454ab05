#pragma once

#include "P2P/Endpoint/ConnectionLease.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Quic/QuicStream.hpp"

#include <memory>

namespace P2P {

// Shared by the two halves of one stream (and their copies): when the last of them goes while
// the stream is still open, the stream is reset, so that its peer learns at once that nobody
// will read or write it any more, and it stops holding memory and a stream of the peer's
// allowance.
class StreamLease {
public:
    StreamLease(std::shared_ptr<ConnectionLease> connection, std::shared_ptr<QuicStream> stream)
        : connection_(std::move(connection)), stream_(std::move(stream)) {}
    ~StreamLease();
    StreamLease(const StreamLease&) = delete;
    StreamLease& operator=(const StreamLease&) = delete;

    const ConnectionLease& connection() const noexcept { return *connection_; }
    const std::shared_ptr<QuicStream>& stream() const noexcept { return stream_; }

private:
    std::shared_ptr<ConnectionLease> connection_;
    std::shared_ptr<QuicStream> stream_;
};

} // namespace P2P
