#pragma once

#include "P2P/Internal.hpp"
#include "P2P/TransportError.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace P2P {

// Where a writer on any thread leaves bytes for one stream; the connection's thread takes
// them. Writes that come faster than the connection takes them join into one chunk, so one
// send event carries them all. Guarded by its own mutex.
class SendOutbox {
public:
    // A writer waits while more than this much of its stream is unacknowledged, unless the
    // stream sets a mark of its own.
    static constexpr std::uint64_t highWater = 2 << 20;

    void setHighWater(std::uint64_t bytes);
    std::uint64_t highWaterMark() const;

    struct Handed {
        bool needsFlush = false; // the connection's thread has not been asked to take yet
        bool overHighWater = false;
    };

    // Fails with the stream's send error, or when the send side is already finished.
    Handed write(std::vector<std::uint8_t> bytes);
    // Ends the send side after `lastBytes`, which the connection takes together with it.
    Handed finish(std::vector<std::uint8_t> lastBytes = {});

    struct Taken {
        std::vector<std::vector<std::uint8_t>> chunks;
        bool finish = false;
    };
    // The connection's thread takes everything written so far.
    Taken take();
    void acknowledged(std::uint64_t bytes);
    // Sending has failed (the peer stopped reading or reset the stream, or the connection
    // ended): runs the handlers kept by whenFailed().
    void fail(const TransportError& error);
    // Keeps `onFailed` to run on the connection's thread once sending fails; false, leaving it
    // as it is, when it has failed already.
    bool whenFailed(std::function<void()>& onFailed);

private:
    void checkWritable() const;
    void append(std::vector<std::uint8_t> bytes);
    Handed handed();

    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> chunks_;
    // Written and not yet acknowledged, whether still here or taken.
    std::uint64_t backlog_ = 0;
    std::uint64_t highWater_ = highWater;
    bool finished_ = false;
    bool finishTaken_ = false;
    bool flushRequested_ = false;
    std::optional<TransportError> error_;
    std::vector<std::function<void()>> failureHandlers_;
};

} // namespace P2P
