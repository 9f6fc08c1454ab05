#include "Platform/AcceptBackoff.hpp"
#include "Support/DescriptorStarvation.hpp"
#include "Support/EventLoopThread.hpp"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;
using Platform::AcceptBackoff;
using TestSupport::StarvedServer;

TEST(AcceptBackoff, PausesDoubleUpToTheLongestAndStartOverAfterASuccess) {
    asio::io_context io;
    AcceptBackoff backoff(io.get_executor(), 1ms, 8ms);
    std::vector<AcceptBackoff::Duration> pauses;
    std::vector<bool> goesOn;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int failure = 0; failure < 5; ++failure) {
                pauses.push_back(backoff.pause());
                goesOn.push_back(co_await backoff.pauseAfter(asio::error::no_descriptors));
            }
            backoff.reset();
            pauses.push_back(backoff.pause());
            goesOn.push_back(co_await backoff.pauseAfter(asio::error::operation_aborted));
            goesOn.push_back(co_await backoff.pauseAfter(asio::error::bad_descriptor));
        },
        asio::detached);
    io.run();
    EXPECT_EQ(pauses, (std::vector<AcceptBackoff::Duration>{1ms, 2ms, 4ms, 8ms, 8ms, 1ms}));
    EXPECT_EQ(goesOn, (std::vector<bool>{true, true, true, true, true, false, false}));
}

// Greets every connection it accepts; its loop is paced by an AcceptBackoff.
StarvedServer::RunningServer startGreeter() {
    auto loop = std::make_shared<TestSupport::EventLoopThread>();
    auto acceptor = std::make_shared<tcp::acceptor>(
        loop->executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = acceptor->local_endpoint().port();
    asio::co_spawn(
        loop->executor(),
        [acceptor]() -> asio::awaitable<void> {
            constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
            AcceptBackoff backoff(acceptor->get_executor());
            for (;;) {
                auto [error, socket] = co_await acceptor->async_accept(tupled);
                if (error) {
                    if (!co_await backoff.pauseAfter(error)) {
                        co_return;
                    }
                    continue;
                }
                backoff.reset();
                co_await asio::async_write(socket, asio::buffer(std::string("hello")), tupled);
            }
        },
        asio::detached);
    return {port, std::make_shared<std::pair<decltype(loop), decltype(acceptor)>>(loop, acceptor)};
}

std::string readWithin(tcp::socket& socket, std::chrono::milliseconds limit) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) {
        return "(nothing arrived)";
    }
    std::string data(64, '\0');
    std::error_code error;
    data.resize(socket.read_some(asio::buffer(data), error));
    return data;
}

TEST(AcceptBackoff, AcceptLoopOutOfDescriptorsIdlesAndAcceptsOnceSomeAreFree) {
    StarvedServer server(startGreeter);
    asio::io_context io;
    tcp::socket early(io);
    early.connect({asio::ip::address_v4::loopback(), server.port()});
    EXPECT_EQ(readWithin(early, 10s), "hello");

    server.starve();
    tcp::socket starved(io);
    starved.connect({asio::ip::address_v4::loopback(), server.port()}); // waits in the backlog
    const auto cpu = server.cpuTimeOver(1s);
    EXPECT_LT(cpu, 300ms) << "the accept loop spins while accept() fails";

    server.feed();
    EXPECT_EQ(readWithin(starved, 10s), "hello");
}

} // namespace
