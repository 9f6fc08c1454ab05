#include "P2P/Endpoint/ArrivalWait.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace P2P;

namespace {

// A hand-over whose arrivals the test signals itself, in two steps as the connection's thread
// does: first it takes the waiters' callbacks (under the hand-over's lock), then it runs them.
class ManualHandOver {
public:
    std::optional<ArrivalWaiters::Id> waitForArrival(std::function<void()> onArrival) {
        if (arrived_) {
            return std::nullopt;
        }
        return waiters_.add(std::move(onArrival));
    }
    void stopWaiting(ArrivalWaiters::Id id) { waiters_.remove(id); }

    std::optional<int> take() { return arrived_ ? std::optional<int>(42) : std::nullopt; }
    std::vector<std::function<void()>> arrive() {
        arrived_ = true;
        return waiters_.takeAll();
    }

private:
    bool arrived_ = false;
    ArrivalWaiters waiters_;
};

asio::awaitable<void> waitFor(ManualHandOver& handOver, std::optional<int>& taken) {
    taken = co_await takeOnArrival(handOver, [&handOver] { return handOver.take(); });
}

} // namespace

TEST(TakeOnArrival, AWaitingReaderGoesOnWithWhatArrived) {
    asio::io_context readerLoop;
    ManualHandOver handOver;
    std::optional<int> taken;
    asio::co_spawn(readerLoop, waitFor(handOver, taken), asio::detached);
    readerLoop.run_one();
    EXPECT_EQ(taken, std::nullopt) << "nothing arrived yet";

    wake(handOver.arrive());
    readerLoop.run();
    EXPECT_EQ(taken, 42);
}

TEST(TakeOnArrival, AWakeInFlightWhileTheReadersLoopIsDestroyedTouchesNothingOfIt) {
    ManualHandOver handOver;
    std::optional<int> taken;
    std::vector<std::function<void()>> inFlight;
    {
        asio::io_context readerLoop;
        asio::co_spawn(readerLoop, waitFor(handOver, taken), asio::detached);
        readerLoop.run_one();
        // The connection's thread has taken the reader's callback and not run it yet...
        inFlight = handOver.arrive();
        ASSERT_EQ(inFlight.size(), 1U);
    } // ...when the reader's loop goes away, and with it the waiting reader.
    wake(inFlight);
    inFlight.clear();
    EXPECT_EQ(taken, std::nullopt);
}
