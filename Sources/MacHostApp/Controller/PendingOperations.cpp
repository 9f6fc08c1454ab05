/*
 * Keeps a mutex-guarded count: begin adds one, end subtracts one and wakes the waiters at zero,
 * and waitUntilNoneIsPending blocks until the count reads zero.
 */
#include "MacHostApp/Controller/PendingOperations.hpp"

namespace MacHostApp {

void PendingOperations::begin() {
    std::lock_guard lock(mutex_);
    ++pending_;
}

void PendingOperations::end() {
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) ended_.notify_all();
}

void PendingOperations::waitUntilNoneIsPending() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace MacHostApp
