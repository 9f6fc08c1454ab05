#pragma once

#include <asio.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace MacHostCore {

// N event loops (io_contexts), each run by a thread of its own. Destroying the group stops every
// loop, joins its thread and then destroys whatever still waits on it (open sockets included).
class EventLoopGroup {
public:
    explicit EventLoopGroup(std::size_t threads);
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    asio::io_context& loop(std::size_t index) { return loops_.at(index)->context; }
    // The loops in turn, for spreading connections.
    asio::io_context& next();

private:
    struct Loop {
        Loop();
        ~Loop();
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work;
        std::thread thread;
    };

    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> next_{0};
};

} // namespace MacHostCore
