#pragma once

#include "Platform/AsyncStream.hpp"
#include "Platform/Bytes.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace RelayCore {

// Hands the answers read from a tunnel connection to the request they belong to. Answers carry
// no request id, so one request is in flight at a time: a request's frame is written only once
// every earlier request has had its last chunk (done or failure). Chunks of a request whose
// reader has gone are dropped. Safe to use from any thread.
class TunnelResponseRouter {
public:
    using ChunkStream = Platform::AsyncStream<Shared::TunnelResponseChunk>;
    // Writes one request frame to the connection; called outside the router's lock.
    using Writer = std::function<void(Platform::Bytes)>;

    // Takes requests again, writing their frames with `writer`.
    void open(Writer writer);
    // The answer stream of a request whose sealed frame is `requestFrame`. It ends after the
    // request's done or failure chunk, or with an error when the connection fails first.
    ChunkStream begin(Platform::Bytes requestFrame);
    // Hands a chunk read from the connection to the request in flight.
    void deliver(Shared::TunnelResponseChunk chunk);
    // The connection is unusable: the request in flight and every queued one end with `error`,
    // and later requests end with TunnelError::noResponse until open() is called again.
    void fail(std::exception_ptr error);

private:
    struct QueuedRequest {
        Platform::Bytes frame;
        ChunkStream::Sink sink;
    };

    std::mutex lock_;
    Writer writer_;
    std::optional<ChunkStream::Sink> inFlight_;
    std::deque<QueuedRequest> queued_;
};

} // namespace RelayCore
