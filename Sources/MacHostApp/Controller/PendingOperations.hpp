#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace MacHostApp {

// Counts operations handed to another thread, so that their owner can wait for every one of
// them to end before it takes their thread away. Thread-safe.
class PendingOperations {
public:
    // Ends one operation when destroyed: made by the operation itself, on its thread.
    class Completion {
    public:
        explicit Completion(PendingOperations& operations) : operations_(operations) {}
        Completion(const Completion&) = delete;
        Completion& operator=(const Completion&) = delete;
        ~Completion() { operations_.end(); }

    private:
        PendingOperations& operations_;
    };

    // One more operation, counted from the moment it is handed over.
    void begin();
    // Returns once every operation begun has ended.
    void waitUntilNoneIsPending();

private:
    void end();

    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t pending_ = 0;
};

} // namespace MacHostApp
