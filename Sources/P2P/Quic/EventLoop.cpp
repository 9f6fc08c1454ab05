#include "P2P/Quic/EventLoop.hpp"

namespace P2P {

EventLoop::EventLoop()
    : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {
}

EventLoop::~EventLoop() {
    work_.reset();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Released from its own thread: the loop stops by itself once its work is done.
        thread_.detach();
        return;
    }
    thread_.join();
}

} // namespace P2P
