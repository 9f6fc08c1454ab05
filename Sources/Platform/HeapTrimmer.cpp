#include "Platform/HeapTrimmer.hpp"

#include <asio/post.hpp>

#include <malloc.h>

namespace Platform {

HeapTrimmer::HeapTrimmer(const asio::any_io_executor& executor, std::chrono::milliseconds delay)
    : delay_(delay), state_(std::make_shared<State>(executor)) {
}

HeapTrimmer::~HeapTrimmer() {
    // On the timer's own thread, whichever thread lets go of the trimmer.
    asio::post(state_->timer.get_executor(), [state = state_] { state->timer.cancel(); });
}

void HeapTrimmer::trimSoon() {
    if (state_->scheduled) {
        return;
    }
    state_->scheduled = true;
    state_->timer.expires_after(delay_);
    state_->timer.async_wait([weak = std::weak_ptr<State>(state_)](const asio::error_code& error) {
        auto state = weak.lock();
        if (error || !state) {
            return;
        }
        state->scheduled = false;
        // Releases the free pages of every arena, not only those at the top of the heap.
        malloc_trim(0);
    });
}

} // namespace Platform
