#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace Platform {

// A fixed set of event loops, each an io_context run by a thread of its own. Everything a
// connection owns lives on one loop. Destroying the group ends it as its `Ending` says.
class EventLoopGroup {
public:
    // What becomes of the work still queued on the loops when the group is destroyed.
    enum class Ending {
        // The loops stop, their threads are joined, and queued work (with the sockets it owns)
        // is destroyed.
        stopAtOnce,
        // The loops run until their work is done and their threads are joined. Destroyed on one
        // of its own threads, the group lets that thread finish its work by itself.
        finishWork,
    };

    explicit EventLoopGroup(std::size_t threadCount = 1, Ending ending = Ending::stopAtOnce);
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
    // Shared with its thread, so that a loop released from that thread outlives the release.
    struct Loop {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
        std::thread thread;
    };

    void finishWork();

    std::vector<std::shared_ptr<Loop>> loops_;
    std::atomic<std::size_t> nextIndex_{0};
    Ending ending_;
};

} // namespace Platform
