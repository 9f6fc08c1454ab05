/*
 * Exercises Endpoint and Connection end to end over loopback. Each test gets a listener and a
 * dialler, and their coroutines run on a shared event loop thread through runner.run. The tests
 * cover dialling by ticket and by every direct address, moving to a new address after a NAT
 * rebinding, many concurrent streams, read limits, and the finishing and resetting of streams.
 * They also cover what letting go of a connection does to unread answers, refusals for a wrong
 * peer id, protocol or access proof, and how closed endpoints behave. acceptOne and dialFailure
 * hold the accepting and dialling steps the tests share.
 */
#include "LoopbackPair.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/TransportError.hpp"
#include "StreamExchange.hpp"
#include "Support/EventLoopThread.hpp"
#include "UdpForwarder.hpp"

#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <algorithm>

using namespace P2P;
using Kind = TransportError::Kind;

namespace {

class ConnectionTests : public ::testing::Test {
protected:
    // Declared first: pending operations complete on the runner, so it outlives the endpoints.
    TestSupport::EventLoopThread runner;
    Endpoint listener = Endpoint::bind(loopbackOptions());
    Endpoint dialler = Endpoint::bind(loopbackOptions());

    // The endpoints end their operations while the runner still takes their completions; a
    // close left to the destructors may complete one after the runner has gone.
    void TearDown() override {
        runner.run(listener.closeAndWait());
        runner.run(dialler.closeAndWait());
    }

    EndpointAddress listenerAddress() { return onLoopback(listener.address()); }

    asio::awaitable<Connection> acceptOne() {
        // accept() gives nothing once the listener is closed, which here means the test setup
        // failed.
        auto incoming = co_await listener.accept();
        if (!incoming) {
            throw std::runtime_error("the listener yielded no connection");
        }
        // Accepting the incoming attempt and completing it are separate steps, and the connection
        // exists only after complete().
        auto connecting = co_await incoming->accept();
        co_return co_await connecting.complete();
    }

    // Dials and returns the failure the dialler sees.
    Kind dialFailure(EndpointAddress address, std::string protocol = testProtocol) {
        // The lambda captures by reference and runs to completion before dialFailure returns, so
        // the moved parameters outlive it.
        return runner.run([&]() -> asio::awaitable<Kind> {
            try {
                co_await dialler.connect(std::move(address), std::move(protocol));
            } catch (const TransportError& error) {
                co_return error.kind();
            }
            // A successful dial throws an error that is not a TransportError, so it cannot be
            // taken for a refusal.
            throw std::runtime_error("connect succeeded");
        }());
    }

    // After a refused dial the listener has nothing to accept: closing it ends accept().
    void expectNothingAccepted() {
        listener.close();
        // A refused dial left in the queue would make accept() return it instead of nothing.
        EXPECT_FALSE(runner.run(listener.accept()).has_value());
    }
};

} // namespace

TEST_F(ConnectionTests, ConnectsByTicketAndAuthenticatesBothSides) {
    // The ticket goes through its text form and back, as a peer would receive it.
    auto ticket = EndpointTicket(listenerAddress()).toString();
    runner.run([&]() -> asio::awaitable<void> {
        auto address = EndpointTicket::parse(ticket).address();
        auto dialled = co_await dialler.connect(address, testProtocol);
        auto accepted = co_await acceptOne();
        // Each side reports the other's id, which shows that both sides authenticated.
        EXPECT_EQ(dialled.remoteId(), listener.id());
        EXPECT_EQ(accepted.remoteId(), dialler.id());
        EXPECT_EQ(accepted.protocol(), testProtocol);

        // Answers one stream, enough for the single exchange below.
        asio::co_spawn(co_await asio::this_coro::executor, answerUppercase(accepted, 1),
                       asio::detached);
        EXPECT_EQ(co_await exchange(dialled, "hello"), "HELLO");

        auto paths = dialled.pathSnapshots();
        EXPECT_EQ(paths.size(), 1U);
        if (paths.empty()) {
            co_return;
        }
        EXPECT_TRUE(paths[0].selected);
        EXPECT_TRUE(paths[0].isIp);
        EXPECT_FALSE(paths[0].isRelay);
        EXPECT_TRUE(paths[0].remoteAddress.starts_with("127.0.0.1:"));
        EXPECT_GT(paths[0].stats.packetsReceived, 0U);
        EXPECT_LT(paths[0].rttMs, 1000U);
    }());
}

// A NAT that maps the dialler to a new port: the listener challenges the new address, and
// once that answered and the old one went silent, the connection moves there.
TEST_F(ConnectionTests, ANatRebindingMovesTheConnectionToTheNewAddress) {
    // The forwarder relays to the listener's first direct address. The dialler is given only the
    // forwarder's front address, so all traffic passes through it.
    UdpForwarder nat(runner.context(), listenerAddress().directAddresses[0]);
    auto address = listenerAddress().withDirectAddresses({nat.front()});
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(address, testProtocol);
        auto accepted = co_await acceptOne();
        // Two streams are answered: one before the rebinding and one after it.
        asio::co_spawn(co_await asio::this_coro::executor, answerUppercase(accepted, 2),
                       asio::detached);
        EXPECT_EQ(co_await exchange(dialled, "before"), "BEFORE");
        // From here on, the listener sees the dialler's packets arrive from a new port.
        nat.rebind();
        EXPECT_EQ(co_await exchange(dialled, "after"), "AFTER");
        // back() is the address the forwarder now sends from, and the listener's selected path
        // must point there.
        auto mapped = "127.0.0.1:" + std::to_string(nat.back().port());
        auto paths = accepted.pathSnapshots();
        EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                                [&](auto& p) { return p.selected && p.remoteAddress == mapped; }))
            << "the listener did not move to " << mapped;
    }());
}

TEST_F(ConnectionTests, DiallingEveryDirectAddressSelectsOneThatAnswers) {
    // The full address: every local interface, IPv4 and IPv6.
    auto address = listener.address();
    // Without any direct address the test would prove nothing.
    ASSERT_FALSE(address.directAddresses.empty());
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(address, testProtocol);
        auto paths = dialled.pathSnapshots();
        // However many of the addresses answer, the connection settles on exactly one selected
        // path.
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](auto& p) { return p.selected; }), 1);
    }());
}

TEST_F(ConnectionTests, ManyStreamsAtOnceInBothDirections) {
    // 40 requests each way give 80 streams open at once on one connection.
    constexpr int streamsEachWay = 40;
    std::vector<std::string> requests;
    auto answers = runner.run([&]() -> asio::awaitable<std::vector<std::future<std::string>>> {
        auto executor = co_await asio::this_coro::executor;
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        asio::co_spawn(executor, answerUppercase(accepted, streamsEachWay), asio::detached);
        asio::co_spawn(executor, answerUppercase(dialled, streamsEachWay), asio::detached);
        std::vector<std::future<std::string>> pending;
        for (int i = 0; i < streamsEachWay; ++i) {
            // Request sizes differ so that a mixed-up answer fails the comparison. Example:
            // request 39 carries 5000 + 39 * 97 = 8783 filler bytes.
            requests.push_back("request " + std::to_string(i) + std::string(5000 + i * 97, 'x'));
            // The futures are collected so the waiting happens on the test thread while the
            // runner's loop keeps serving the exchanges.
            pending.push_back(
                asio::co_spawn(executor, exchange(dialled, requests.back()), asio::use_future));
            pending.push_back(
                asio::co_spawn(executor, exchange(accepted, requests.back()), asio::use_future));
        }
        co_return pending;
    }());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The one-minute bound keeps a stuck stream from hanging the test.
        ASSERT_EQ(answers[i].wait_for(std::chrono::minutes(1)), std::future_status::ready);
        // Answers alternate between the dialler side and the listener side, so answer i belongs to
        // request i / 2.
        auto expected = requests[i / 2];
        std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
        EXPECT_EQ(answers[i].get(), expected);
    }
}

TEST_F(ConnectionTests, ReadToEndHonoursItsLimitExactly) {
    // 32 MiB is 33,554,432 bytes. The first payload matches the limit exactly, and the second
    // exceeds it by one byte.
    constexpr std::size_t limit = 32 << 20;
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        for (std::size_t size : {limit, limit + 1}) {
            std::vector<std::uint8_t> payload(size);
            for (std::size_t i = 0; i < size; ++i) {
                // A repeating byte pattern, so a cut or reordering inside the payload shows in the
                // comparison.
                payload[i] = static_cast<std::uint8_t>(i * 7);
            }
            auto stream = co_await dialled.openBi();
            // The writer takes the send half and the bytes by value, so the detached coroutine
            // owns them after this loop iteration moves on.
            auto sending = [](SendStream send,
                              std::vector<std::uint8_t> bytes) -> asio::awaitable<void> {
                try {
                    co_await send.writeAll(bytes);
                    co_await send.finish();
                } catch (const TransportError&) {
                    // The reader stops the stream once it is over its limit.
                }
            };
            asio::co_spawn(co_await asio::this_coro::executor, sending(stream.send, payload),
                           asio::detached);
            auto incoming = co_await accepted.acceptBi();
            if (size == limit) {
                EXPECT_EQ(co_await incoming.recv.readToEnd(limit), payload);
            } else {
                try {
                    co_await incoming.recv.readToEnd(limit);
                    ADD_FAILURE() << "read beyond the limit";
                } catch (const TransportError& error) {
                    EXPECT_EQ(error.kind(), Kind::readLimitExceeded);
                }
            }
        }
    }());
}

// How reading a stream to its end fails; none when it ends.
asio::awaitable<std::optional<Kind>> readFailure(RecvStream& recv) {
    try {
        // Any end within 1024 bytes counts as success.
        co_await recv.readToEnd(1024);
    } catch (const TransportError& error) {
        co_return error.kind();
    }
    co_return std::nullopt;
}

TEST_F(ConnectionTests, AStreamLeftUnfinishedByEveryHandleIsResetForThePeer) {
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        {
            // The stream's only handles go out of scope at the closing brace without finish(),
            // which resets the stream for the peer.
            auto abandoned = co_await dialled.openBi();
            co_await abandoned.send.writeAll(std::string_view("half a request"));
        }
        // The bytes already written still let the listener accept the stream, and reading it must
        // then report the reset.
        auto incoming = co_await accepted.acceptBi();
        EXPECT_EQ(co_await readFailure(incoming.recv), Kind::streamReset);

        // The other way round: an answer nobody finishes.
        auto request = co_await dialled.openBi();
        co_await request.send.writeAll(std::string_view("question"));
        // The request is finished, so only the answer is left open.
        co_await request.send.finish();
        {
            auto unanswered = co_await accepted.acceptBi();
            co_await unanswered.send.writeAll(std::string_view("half an answer"));
        }
        EXPECT_EQ(co_await readFailure(request.recv), Kind::streamReset);
    }());
}

TEST_F(ConnectionTests, FinishEndsTheStreamAfterTheData) {
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        auto stream = co_await dialled.openBi();
        co_await stream.send.writeAll(std::string_view("abcdef"));
        co_await stream.send.finish();
        auto incoming = co_await accepted.acceptBi();
        std::string received;
        // read() gives pieces of at most the requested size, and nothing once the finished stream
        // is drained.
        while (auto piece = co_await incoming.recv.read(4)) {
            EXPECT_LE(piece->size(), 4U);
            received += textOf(*piece);
        }
        EXPECT_EQ(received, "abcdef");
        // Reading past the end keeps giving nothing rather than failing.
        EXPECT_FALSE((co_await incoming.recv.read(4)).has_value());
        try {
            // A finished send half must refuse further data with a TransportError.
            co_await stream.send.writeAll(std::string_view("more"));
            ADD_FAILURE() << "wrote after finish";
        } catch (const TransportError&) {
        }
    }());
}

// Writes that follow each other faster than the loop sends are joined on their way out;
// small and large ones, interleaved, must still arrive whole and in order.
TEST_F(ConnectionTests, QuickSmallAndLargeWritesArriveWholeAndInOrder) {
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        auto stream = co_await dialled.openBi();
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < 3000; ++i) {
            // Most writes are 1 to 61 bytes, with a 40,000-byte write at every 500th step (499,
            // 999, ..., 2999). That is about 330 KB in all, under the 1 MiB read limit.
            auto size = i % 500 == 499 ? std::size_t{40'000} : std::size_t(1 + i % 61);
            // Each piece is filled with its index as a byte, so pieces joined out of order or cut
            // short change the bytes read.
            std::vector<std::uint8_t> piece(size, static_cast<std::uint8_t>(i));
            expected.insert(expected.end(), piece.begin(), piece.end());
            co_await stream.send.writeAll(std::move(piece));
        }
        co_await stream.send.finish();
        auto incoming = co_await accepted.acceptBi();
        EXPECT_EQ(co_await incoming.recv.readToEnd(1 << 20), expected);
    }());
}

namespace {

// Answers one request with `answer` (finished or left open), then lets go of every handle
// it has of the connection.
asio::awaitable<void> answerAndLetGo(Connection connection, std::string answer, bool finish) {
    // The connection is taken by value, so its handle goes away when this coroutine ends.
    auto stream = co_await connection.acceptBi();
    co_await stream.recv.readToEnd(1024);
    co_await stream.send.writeAll(answer);
    if (finish) {
        co_await stream.send.finish();
    }
}

} // namespace

TEST_F(ConnectionTests, LettingGoOfAConnectionDeliversFinishedAnswersAndResetsTheRest) {
    // Twice the stream's flow-control window: half of it is still unsent when the answering
    // side lets go, because the asking side reads only afterwards.
    const std::string answer(2 << 20, 'a');
    // When the answer is finished it must arrive whole. When it is left open, the read must fail
    // with a reset or a closed connection.
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "left open");
        runner.run([&]() -> asio::awaitable<void> {
            auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
            auto stream = co_await dialled.openBi();
            co_await stream.send.writeAll(std::string_view("give"));
            co_await stream.send.finish();
            // The accepted connection goes straight into answerAndLetGo, so the test keeps no
            // other handle of it.
            co_await answerAndLetGo(co_await acceptOne(), answer, finish);
            try {
                // The limit equals the answer size, so only a complete answer fits.
                auto received = textOf(co_await stream.recv.readToEnd(answer.size()));
                EXPECT_TRUE(finish) << "an unfinished answer ended normally";
                EXPECT_EQ(received, answer);
            } catch (const TransportError& error) {
                EXPECT_FALSE(finish) << error.what();
                EXPECT_TRUE(error.kind() == Kind::streamReset ||
                            error.kind() == Kind::connectionClosed)
                    << error.what();
            }
        }());
    }
}

TEST_F(ConnectionTests, WrongPinnedIdIsRefused) {
    auto address = listenerAddress();
    // The id of another freshly bound endpoint, which the listener cannot prove it holds.
    address.id = Endpoint::bind(loopbackOptions()).id();
    EXPECT_EQ(dialFailure(address), Kind::peerIdMismatch);
    expectNothingAccepted();
}

TEST_F(ConnectionTests, WrongProtocolIsRefused) {
    // The listener accepts only testProtocol, so any other protocol name is refused during the
    // dial.
    EXPECT_EQ(dialFailure(listenerAddress(), "zembly/other/1"), Kind::protocolMismatch);
    expectNothingAccepted();
}

TEST_F(ConnectionTests, MissingOrWrongAccessProofIsRefusedAndNeverAccepted) {
    auto missing = listenerAddress();
    missing.accessSecret.reset();
    // With no access secret, the listener refuses the dial.
    EXPECT_EQ(dialFailure(missing), Kind::accessRefused);

    // A ticket of an earlier key of the same endpoint, or a guessed secret.
    auto wrong = listenerAddress();
    wrong.accessSecret = SecretKey::generate().accessSecret();
    EXPECT_EQ(dialFailure(wrong), Kind::accessRefused);
    // Neither refused dial is handed to accept().
    expectNothingAccepted();
}

TEST_F(ConnectionTests, TicketsOutliveARestartButNotAKeyReset) {
    auto options = loopbackOptions();
    // Binding twice with the same key acts as a restart.
    options.secretKey = SecretKey::generate();
    // The first endpoint is dropped right after its address is taken, so only the ticket remains.
    auto ticket = EndpointTicket(onLoopback(Endpoint::bind(options).address()));

    auto restarted = Endpoint::bind(options);
    // The restarted endpoint listens on a new port, so the ticket's direct addresses are replaced
    // with the current ones.
    auto port = onLoopback(restarted.address()).directAddresses;
    runner.run([&]() -> asio::awaitable<void> {
        // The dial succeeds because the id and the access secret both come from the kept key.
        co_await dialler.connect(ticket.address().withDirectAddresses(port), testProtocol);
    }());

    // A new key gives the endpoint a new id, so the old ticket's pinned id no longer matches.
    options.secretKey = SecretKey::generate();
    auto reset = Endpoint::bind(options);
    EXPECT_EQ(dialFailure(ticket.address().withDirectAddresses(
                  onLoopback(reset.address()).directAddresses)),
              Kind::peerIdMismatch);
}

TEST_F(ConnectionTests, ClosedEndpointsEndTheirConnectionsAndRefuseWork) {
    runner.run([&]() -> asio::awaitable<void> {
        auto dialled = co_await dialler.connect(listenerAddress(), testProtocol);
        auto accepted = co_await acceptOne();
        auto stream = co_await dialled.openBi();
        co_await stream.send.writeAll(std::string_view("partial"));
        auto incoming = co_await accepted.acceptBi();

        // Closing the dialler ends its connection, and the half-sent stream then fails on the
        // listener's side.
        dialler.close();
        try {
            co_await incoming.recv.readToEnd(1024);
            ADD_FAILURE() << "read a stream whose peer closed";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), Kind::connectionClosed);
        }
        try {
            co_await dialler.connect(listenerAddress(), testProtocol);
            ADD_FAILURE() << "a closed endpoint dialled";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), Kind::endpointClosed);
        }
        // A closed endpoint's accept() gives nothing at once.
        EXPECT_FALSE((co_await dialler.accept()).has_value());
    }());
}

TEST_F(ConnectionTests, DiallingAClosedListenerTimesOut) {
    auto address = listenerAddress();
    listener.close();
    // A closed listener answers nothing, so the dial ends only when it times out.
    EXPECT_EQ(dialFailure(address), Kind::timedOut);
}
