/*
 * Starts one thread per loop, each running its io_context until stopped. The work guard keeps
 * run() from returning while no work is queued. next() hands out the loops in turn through an
 * atomic counter.
 */
#include "MacHostCore/Proxy/EventLoopGroup.hpp"

namespace MacHostCore {

EventLoopGroup::Loop::Loop()
    : work(asio::make_work_guard(context)), thread([this] { context.run(); }) {
}

EventLoopGroup::Loop::~Loop() {
    context.stop();
    if (thread.joinable()) {
        thread.join();
    }
}

EventLoopGroup::EventLoopGroup(std::size_t threads) {
    loops_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        loops_.push_back(std::make_unique<Loop>());
    }
}

EventLoopGroup::~EventLoopGroup() {
    // Stop all loops before destroying any: a loop's leftovers may touch sockets of another.
    for (auto& loop : loops_) {
        loop->context.stop();
    }
    for (auto& loop : loops_) {
        // Joined here, so each Loop destructor finds its thread not joinable and skips the join.
        loop->thread.join();
    }
    for (auto& loop : loops_) {
        loop.reset();
    }
}

asio::io_context& EventLoopGroup::next() {
    // With two loops, successive calls get loop 0, 1, 0, 1, from any thread.
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->context;
}

} // namespace MacHostCore
