/*
 * Runs one request at a time over a single connection. begin writes a frame at once or queues it
 * behind the request in flight. deliver hands each chunk to the request in flight and, on a done
 * or failure chunk, promotes the next queued request whose reader remains. fail ends every request
 * and drops the writer. All state sits under lock_, but writers and sinks are called only after
 * the lock is released.
 */
#include "RelayCore/SealedTunnel/TunnelResponseRouter.hpp"

#include "RelayCore/Transport/TunnelError.hpp"

#include <utility>
#include <variant>
#include <vector>

namespace RelayCore {
namespace {

// Done and Failure are the only chunks that close a request; any other chunk leaves it in flight.
bool endsItsRequest(const Shared::TunnelResponseChunk& chunk) {
    return std::holds_alternative<Shared::TunnelResponseChunk::Done>(chunk.value) ||
           std::holds_alternative<Shared::TunnelResponseChunk::Failure>(chunk.value);
}

} // namespace

void TunnelResponseRouter::open(Writer writer) {
    std::lock_guard guard(lock_);
    writer_ = std::move(writer);
}

TunnelResponseRouter::ChunkStream TunnelResponseRouter::begin(Platform::Bytes requestFrame) {
    auto [stream, sink] = ChunkStream::make();
    Writer writeNow;
    {
        std::lock_guard guard(lock_);
        if (!writer_) {
            // With no writer, before open or after fail, the stream ends at once with noResponse
            // instead of waiting.
            sink.finish(std::make_exception_ptr(TunnelError::noResponse()));
            return std::move(stream);
        }
        if (inFlight_) {
            // Queued frames are written later by deliver, in arrival order.
            queued_.push_back({std::move(requestFrame), sink});
            return std::move(stream);
        }
        inFlight_ = sink;
        writeNow = writer_;
    }
    // The writer is copied under the lock, so a concurrent fail that clears writer_ does not
    // affect this write.
    writeNow(std::move(requestFrame));
    return std::move(stream);
}

void TunnelResponseRouter::deliver(Shared::TunnelResponseChunk chunk) {
    const bool ends = endsItsRequest(chunk);
    std::optional<ChunkStream::Sink> receiver;
    std::optional<Platform::Bytes> nextFrame;
    Writer writeNext;
    {
        std::lock_guard guard(lock_);
        // A chunk that arrives with nothing in flight has no owner and is dropped.
        if (!inFlight_) {
            return;
        }
        receiver = inFlight_;
        if (ends) {
            inFlight_.reset();
            // Requests whose reader went away while queued are never sent.
            while (!queued_.empty()) {
                QueuedRequest next = std::move(queued_.front());
                queued_.pop_front();
                // Terminated requests are discarded without being finished. For example, with the
                // queue [A terminated, B live], A is dropped, B goes in flight and its frame is
                // written.
                if (!next.sink.isTerminated()) {
                    inFlight_ = std::move(next.sink);
                    nextFrame = std::move(next.frame);
                    writeNext = writer_;
                    break;
                }
            }
        }
    }
    // The chunk is yielded before finish, so a done or failure chunk is the stream's last value.
    receiver->yield(std::move(chunk));
    if (ends) {
        receiver->finish();
    }
    if (nextFrame && writeNext) {
        writeNext(std::move(*nextFrame));
    }
}

void TunnelResponseRouter::fail(std::exception_ptr error) {
    std::optional<ChunkStream::Sink> inFlight;
    std::deque<QueuedRequest> queued;
    {
        std::lock_guard guard(lock_);
        // The swaps move every sink out, so they can be finished after the lock is released.
        writer_ = nullptr;
        inFlight.swap(inFlight_);
        queued.swap(queued_);
    }
    if (inFlight) {
        inFlight->finish(error);
    }
    for (const auto& request : queued) {
        request.sink.finish(error);
    }
}

} // namespace RelayCore
