#pragma once

#include "P2P/Internal.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace P2P {

// The readers that wait, on threads of their own, for something the connection's thread hands
// over: each is a callback that the connection's thread runs once something arrived. Guarded by
// the mutex of the hand-over that holds it; the callbacks run after that mutex is released.
class ArrivalWaiters {
public:
    using Id = std::uint64_t;

    Id add(std::function<void()> onArrival) {
        waiting_.emplace_back(next_, std::move(onArrival));
        return next_++;
    }

    // The callback of a waiter that stopped waiting, for its owner to drop outside the mutex.
    std::function<void()> remove(Id id) {
        std::function<void()> removed;
        auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                  [id](const auto& waiter) { return waiter.first == id; });
        if (found != waiting_.end()) {
            removed = std::move(found->second);
            waiting_.erase(found);
        }
        return removed;
    }

    // Every waiter's callback, to be called once the mutex is released.
    std::vector<std::function<void()>> takeAll() {
        std::vector<std::function<void()>> callbacks;
        callbacks.reserve(waiting_.size());
        for (auto& [id, callback] : waiting_) {
            callbacks.push_back(std::move(callback));
        }
        waiting_.clear();
        return callbacks;
    }

private:
    Id next_ = 1;
    std::vector<std::pair<Id, std::function<void()>>> waiting_;
};

// Runs the callbacks that ArrivalWaiters::takeAll() handed out.
inline void wake(const std::vector<std::function<void()>>& waiters) {
    for (const auto& waiter : waiters) {
        waiter();
    }
}

} // namespace P2P
