/*
 * Runs the peer program as a separate process and talks to it from an Endpoint in this process,
 * with coroutines driven by an EventLoopThread. The first test reads the ticket the child prints,
 * dials it, sends text on a bidirectional stream and expects the same text back in upper case. The
 * second binds a listener that the child streams to, kills the child once it reports "sent", and
 * expects the pending read to fail with connectionLost rather than end normally.
 */
#include "LoopbackPair.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/TransportError.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/PipedProgram.hpp"

#include <gtest/gtest.h>

using namespace P2P;

TEST(TwoProcessTests, RequestAndAnswerByTicketAcrossProcesses) {
    TestSupport::PipedProgram peer({P2P_PEER_PROGRAM, "serve"});
    auto ticket = peer.readLine();
    ASSERT_TRUE(ticket.starts_with("zt")) << ticket;

    TestSupport::EventLoopThread runner;
    auto dialler = Endpoint::bind(loopbackOptions());
    auto answer = runner.run([&]() -> asio::awaitable<std::string> {
        auto connection =
            co_await dialler.connect(EndpointTicket::parse(ticket).address(), testProtocol);
        auto stream = co_await connection.openBi();
        co_await stream.send.writeAll(std::string_view("hello from another process"));
        co_await stream.send.finish();
        co_return textOf(co_await stream.recv.readToEnd(1024));
    }());
    EXPECT_EQ(answer, "HELLO FROM ANOTHER PROCESS");

    peer.closeInput();
    EXPECT_EQ(peer.wait(), 0);
}

TEST(TwoProcessTests, APeerThatVanishesMidStreamFailsTheReader) {
    TestSupport::EventLoopThread runner;
    auto options = loopbackOptions();
    // A short idle timeout bounds how long the read below can wait on a peer that no longer
    // answers.
    options.idleTimeout = std::chrono::milliseconds(1500);
    auto listener = Endpoint::bind(options);
    TestSupport::PipedProgram peer(
        {P2P_PEER_PROGRAM, "stream", EndpointTicket(onLoopback(listener.address())).toString()});

    auto stream = runner.run([&]() -> asio::awaitable<std::optional<RecvStream>> {
        auto incoming = co_await listener.accept();
        auto connection = co_await (co_await incoming->accept()).complete();
        co_return (co_await connection.acceptBi()).recv;
    }());
    // run() at 326 has already returned the accepted stream, so the kill lands mid-stream with the
    // stream in hand.
    ASSERT_EQ(peer.readLine(), "sent");
    peer.kill();
    peer.wait();

    auto failure = runner.run([&]() -> asio::awaitable<TransportError::Kind> {
        try {
            // The limit is 64 << 20 = 67108864 bytes; only a TransportError leaves this coroutine
            // with a kind.
            co_await stream->readToEnd(64 << 20);
        } catch (const TransportError& error) {
            co_return error.kind();
        }
        // Reached only if readToEnd returned, that is, if the stream finished despite the kill.
        throw std::runtime_error("the stream ended normally");
    }());
    EXPECT_EQ(failure, TransportError::Kind::connectionLost);
}
