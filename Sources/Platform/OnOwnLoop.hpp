#pragma once

#include "Platform/EventLoopGroup.hpp"
#include "Platform/RunOn.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Platform {

// A socket, acceptor or connection with an event-loop thread of its own: it is opened, used and
// closed on that loop, and the loop lives exactly as long as it is kept. Start and stop it from
// one task at a time, never from the loop itself.
template <typename Resource>
class OnOwnLoop {
public:
    OnOwnLoop() = default;
    // The loop stops first: what still runs on it ends before the resource is let go.
    ~OnOwnLoop() {
        if (group_) {
            group_->shutdown();
        }
        resource_.reset();
    }

    OnOwnLoop(const OnOwnLoop&) = delete;
    OnOwnLoop& operator=(const OnOwnLoop&) = delete;

    // Starts a loop and runs `open(loop)` there, an awaitable of a shared_ptr<Resource>. Keeps
    // the loop and what `open` made; when `open` throws, the loop is shut down again and the
    // error rethrown, so that a failed start keeps nothing running. Throws std::logic_error
    // (naming `what`) when already started.
    template <typename Open>
    asio::awaitable<void> start(const Open& open, const char* what) {
        if (group_) {
            throw std::logic_error(std::string(what) + " is already started");
        }
        auto group = std::make_unique<EventLoopGroup>(1);
        auto& loop = group->next();
        try {
            auto opening = open(loop);
            resource_ = co_await runOn(loop, std::move(opening));
        } catch (...) {
            group->shutdown();
            throw;
        }
        group_ = std::move(group);
    }

    // Runs `close(resource)` on the loop, an awaitable of nothing, then shuts the loop down and
    // lets both go. Does nothing when not started.
    template <typename Close>
    asio::awaitable<void> stop(const Close& close) {
        if (resource_) {
            auto closing = close(resource_);
            co_await runOn(group_->loop(0), std::move(closing));
        }
        if (group_) {
            group_->shutdown();
        }
        resource_.reset();
        group_.reset();
    }

    bool started() const { return group_ != nullptr; }
    // Empty unless started.
    const std::shared_ptr<Resource>& get() const { return resource_; }

private:
    std::unique_ptr<EventLoopGroup> group_;
    std::shared_ptr<Resource> resource_;
};

} // namespace Platform
