#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace Platform {

// Hands memory the process has freed back to the system, a moment after a burst of frees. The
// allocator keeps freed memory for reuse, in pieces spread over its arenas: after a peer that cost
// much has gone, the process would otherwise stay as large as at its peak. Trims at most once per
// delay, however often asked. trimSoon() is called on the executor's thread; the trimmer may be
// let go of on any.
class HeapTrimmer {
public:
    explicit HeapTrimmer(const asio::any_io_executor& executor,
                         std::chrono::milliseconds delay = std::chrono::seconds(1));
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    // Memory was freed, or is about to be: trims once the delay has passed.
    void trimSoon();

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        bool scheduled = false;
    };

    std::chrono::milliseconds delay_;
    std::shared_ptr<State> state_;
};

} // namespace Platform
