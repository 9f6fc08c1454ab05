#include "Platform/EventLoopGroup.hpp"

#include <asio/ip/tcp.hpp>

#include <stdexcept>

namespace Platform {

EventLoopGroup::EventLoopGroup(std::size_t threadCount, Ending ending) : ending_(ending) {
    if (threadCount == 0) {
        throw std::invalid_argument("an event-loop group needs at least one thread");
    }
    loops_.reserve(threadCount);
    for (std::size_t index = 0; index < threadCount; ++index) {
        auto loop = std::make_shared<Loop>();
        // Asio makes a loop's reactor, which holds descriptors of its own, when the loop's first
        // socket is made. Made now, a loop handed its first connection when descriptors have run
        // out takes it all the same, instead of throwing from the accept.
        asio::ip::tcp::socket makesTheReactor(loop->context);
        loop->thread = std::thread([loop] { loop->context.run(); });
        loops_.push_back(std::move(loop));
    }
}

EventLoopGroup::~EventLoopGroup() {
    if (ending_ == Ending::finishWork) {
        finishWork();
    } else {
        shutdown();
    }
}

asio::io_context& EventLoopGroup::next() {
    return loops_[nextIndex_.fetch_add(1) % loops_.size()]->context;
}

void EventLoopGroup::shutdown() {
    for (auto& loop : loops_) {
        if (loop->thread.get_id() == std::this_thread::get_id()) {
            throw std::logic_error("an event-loop group cannot be shut down from its own thread");
        }
    }
    for (auto& loop : loops_) {
        loop->guard.reset();
        loop->context.stop();
    }
    for (auto& loop : loops_) {
        if (loop->thread.joinable()) {
            loop->thread.join();
        }
    }
}

void EventLoopGroup::finishWork() {
    for (auto& loop : loops_) {
        loop->guard.reset();
    }
    for (auto& loop : loops_) {
        if (!loop->thread.joinable()) {
            continue;
        }
        if (loop->thread.get_id() == std::this_thread::get_id()) {
            // Released from its own thread: the loop ends by itself once its work is done, and
            // its thread's share of it is the last.
            loop->thread.detach();
        } else {
            loop->thread.join();
        }
    }
}

} // namespace Platform
