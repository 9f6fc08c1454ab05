#pragma once

#include <asio.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace Platform {

// A fixed set of event loops, each an io_context run by a thread of its own. Everything a
// connection owns lives on one loop. Destroying the group shuts it down: the loops stop, their
// threads are joined, and work still queued on them (with the sockets it owns) is destroyed.
class EventLoopGroup {
public:
    explicit EventLoopGroup(std::size_t threadCount = 1);
    ~EventLoopGroup();

    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // One loop by its index, below the thread count.
    asio::io_context& loop(std::size_t index) { return loops_.at(index)->context; }
    // The loops in turn; a new connection is placed on the one returned.
    asio::io_context& next();

    // Stops every loop and joins its thread. Must not be called from one of the group's threads.
    void shutdown();

private:
    struct Loop {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
        std::thread thread;
    };

    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> nextIndex_{0};
};

} // namespace Platform
