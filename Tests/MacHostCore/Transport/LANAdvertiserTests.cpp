/*
 * Tests LANAdvertiser, which announces a DNS-SD service through Avahi and relays each TCP
 * connection on its own port to an upstream port. Helpers start an advertiser on a throwaway
 * io_context and block until start finishes. EchoServer and LANAdvertiserWithUpstream supply
 * upstreams, either echoing on a background thread or driven step by step by the test.
 * LocalServiceBrowser checks what is announced, and the last test runs LANAdvertiserStartProbe in
 * a child process under different D-Bus setups to see how start fails without an Avahi daemon.
 */
#include "LocalServiceBrowser.hpp"
#include "MacHostCore/Transport/LANAdvertiser.hpp"
#include "Platform/ServiceAnnouncementError.hpp"
#include "Support/DescriptorStarvation.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using asio::ip::tcp;
using MacHostCore::LANAdvertiser;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::Not;

// Awaited operations yield an (error, result) tuple instead of throwing, so the echo loops can end
// quietly on any error.
constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);

// A service name no other test (or test run) announces, within DNS-SD's 63 bytes.
std::string uniqueName(const std::string& purpose) {
    // The process id keeps concurrent test runs from announcing the same name.
    return ("Zembly test " + std::to_string(::getpid()) + " " + purpose).substr(0, 63);
}

void start(LANAdvertiser& advertiser) {
    asio::io_context caller;
    // use_future lets the caller block on start's outcome, and get() rethrows whatever start
    // threw.
    auto started = asio::co_spawn(caller, advertiser.start(), asio::use_future);
    caller.run();
    started.get();
}

tcp::endpoint loopback(std::int64_t port) {
    // The port is cast to 16 bits, so callers must pass an in-range value.
    return {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)};
}

std::string randomBytes(std::size_t size) {
    // Seeding with the size makes the bytes repeatable, and different sizes give different
    // payloads.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(size));
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (auto& value : bytes)
        value = static_cast<char>(byte(generator));
    return bytes;
}

std::string readToEnd(tcp::socket& socket) {
    std::string data;
    std::error_code error;
    // Reads until an error occurs; only eof counts as a clean end, while a reset or other error
    // fails the expectation.
    asio::read(socket, asio::dynamic_buffer(data), error);
    EXPECT_EQ(error, asio::error::eof);
    return data;
}

std::string readExactly(tcp::socket& socket, std::size_t size) {
    std::string data(size, '\0');
    // Blocks until the whole buffer is filled and throws if the stream ends or fails first.
    asio::read(socket, asio::buffer(data));
    return data;
}

// Sends `message` through the advertiser's port and reads as much back.
std::string roundTrip(std::int64_t port, const std::string& message) {
    asio::io_context io;
    tcp::socket client(io);
    client.connect(loopback(port));
    asio::write(client, asio::buffer(message));
    // Against an echoing upstream, the same number of bytes comes back.
    return readExactly(client, message.size());
}

// Echoes every connection until its end of stream, then ends its own side.
class EchoServer {
public:
    EchoServer() {
        // The accept coroutine is queued before run() starts, so the context has work and does not
        // return at once.
        asio::co_spawn(context_, acceptConnections(), asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    ~EchoServer() {
        // stop() makes run() return even with an accept still pending, so the join cannot hang.
        context_.stop();
        thread_.join();
    }

    // The acceptor was bound to port 0, so this reads the port the system chose.
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> acceptConnections() {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(withErrorCode);
            // Any accept error, including cancellation on shutdown, ends the loop.
            if (error)
                co_return;
            asio::co_spawn(context_, echo(std::move(socket)), asio::detached);
        }
    }

    static asio::awaitable<void> echo(tcp::socket socket) {
        std::vector<char> chunk(16384);
        for (;;) {
            auto [readError, received] =
                co_await socket.async_read_some(asio::buffer(chunk), withErrorCode);
            if (readError)
                break;
            auto [writeError, sent] = co_await asio::async_write(
                socket, asio::buffer(chunk.data(), received), withErrorCode);
            if (writeError)
                break;
        }
        std::error_code ignored;
        // Ending our sending side after the peer's end of stream passes the half-close back, so
        // the peer sees eof after the echoed data.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }

    asio::io_context context_;
    // Declared after context_ because it is built on it and bound to a loopback port chosen by the
    // system.
    tcp::acceptor acceptor_{context_, loopback(0)};
    // Destroyed first, but the destructor has already joined it by then.
    std::thread thread_;
};

// An advertiser relaying to a plain upstream listener the test drives itself.
struct LANAdvertiserWithUpstream : ::testing::Test {
    asio::io_context io;
    // Declared before advertiser, whose initializer reads this acceptor's port.
    tcp::acceptor upstream{io, loopback(0)};
    LANAdvertiser advertiser{
        uniqueName(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        upstream.local_endpoint().port()};

    // Every test in this fixture begins with the advertiser already started.
    void SetUp() override { start(advertiser); }

    tcp::socket connectClient() {
        tcp::socket client(io);
        client.connect(loopback(advertiser.port()));
        return client;
    }
};

TEST(LANAdvertiser, AnnouncesItsPortAndRelaysToTheUpstream) {
    EchoServer echo;
    LANAdvertiser advertiser(uniqueName("announce"), echo.port());
    // Before start no listening port is reported.
    EXPECT_EQ(advertiser.port(), 0);

    start(advertiser);

    ASSERT_GT(advertiser.port(), 0);
    LocalServiceBrowser browser{std::string(LANAdvertiser::serviceType)};
    // Every resolved instance of the name must point at the advertiser's own port.
    EXPECT_THAT(browser.resolvedPorts(advertiser.serviceName()),
                AllOf(Not(IsEmpty()), Each(advertiser.port())));
    // Nine bytes with an embedded NUL, which the explicit length keeps in the string.
    const std::string message("ping\0pong", 9);
    EXPECT_EQ(roundTrip(advertiser.port(), message), message);
}

TEST(LANAdvertiser, StopBeforeStartReturnsLeavesTheStartAlone) {
    EchoServer echo;
    LANAdvertiser advertiser(uniqueName("early stop"), echo.port());
    asio::io_context caller;
    auto started = asio::co_spawn(caller, advertiser.start(), asio::use_future);
    std::thread callerThread([&] { caller.run(); });

    // stop runs while start may still be in progress on the other thread, and start must still
    // succeed and leave the relay working.
    advertiser.stop();

    callerThread.join();
    started.get();
    EXPECT_EQ(roundTrip(advertiser.port(), "still started"), "still started");
}

TEST(LANAdvertiser, RelaysLargeTransfersByteForByteOnConcurrentConnections) {
    EchoServer echo;
    LANAdvertiser advertiser(uniqueName("large"), echo.port());
    start(advertiser);

    constexpr std::size_t clients = 3;
    // Sizes that are not a multiple of any chunk size, each client adding its index, test odd
    // boundaries and keep payloads distinct.
    constexpr std::size_t size = 8 * 1024 * 1024 + 17;
    std::vector<std::thread> threads;
    std::vector<std::string> echoed(clients);
    for (std::size_t i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            asio::io_context io;
            tcp::socket client(io);
            client.connect(loopback(advertiser.port()));
            auto payload = randomBytes(size + i);
            // Writing on its own thread while this one reads keeps both sides from blocking on
            // full socket buffers.
            std::thread writer([&] { asio::write(client, asio::buffer(payload)); });
            echoed[i] = readExactly(client, payload.size());
            writer.join();
            // Replacing the megabytes with a verdict keeps a failure message short.
            echoed[i] = echoed[i] == payload ? "same" : "differs";
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : echoed)
        EXPECT_EQ(result, "same");
}

TEST_F(LANAdvertiserWithUpstream, ClientHalfCloseDeliversItsDataThenEndsBothDirections) {
    auto client = connectClient();
    auto server = upstream.accept();

    asio::write(client, asio::buffer(std::string("request")));
    // Half-closing the client: the relay must deliver "request" and then end the upstream side
    // too.
    client.shutdown(tcp::socket::shutdown_send);

    EXPECT_EQ(readToEnd(server), "request");
    std::error_code ignored; // the relay has gone: the answer may fail or vanish
    asio::write(server, asio::buffer(std::string("late answer")), ignored);
    // Once the client has half-closed, the relay ends the client's side as well, so no late answer
    // arrives.
    EXPECT_EQ(readToEnd(client), "");
}

TEST_F(LANAdvertiserWithUpstream, UpstreamEndingFirstDeliversEverythingThenEndsTheClient) {
    auto client = connectClient();
    auto server = upstream.accept();
    auto payload = randomBytes(4 * 1024 * 1024);

    std::thread writer([&] {
        asio::write(server, asio::buffer(payload));
        // Closing right after the write checks that the relay drains all data before passing the
        // end on.
        server.close();
    });
    auto received = readToEnd(client);
    writer.join();
    EXPECT_EQ(received.size(), payload.size());
    // EXPECT_TRUE avoids printing megabytes if the contents differ.
    EXPECT_TRUE(received == payload);
}

TEST_F(LANAdvertiserWithUpstream, ClientThatDoesNotReadStallsTheUpstreamInsteadOfFillingMemory) {
    auto client = connectClient();
    auto server = upstream.accept();
    // Non-blocking, so a full buffer shows up as would_block instead of hanging the test.
    server.non_blocking(true);

    // Write until the upstream has not been able to write for a while; with the relay reading
    // only as fast as the client does, that happens once the sockets' buffers are full.
    constexpr std::size_t limit = 256 * 1024 * 1024;
    const std::string chunk(65536, 'x');
    std::size_t written = 0;
    while (written < limit) {
        std::error_code error;
        // write_some may write part of the chunk, so the returned count is what is added.
        written += server.write_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block) {
            pollfd events{server.native_handle(), POLLOUT, 0};
            // No writability for a full second means the relay has stopped pulling data from the
            // upstream.
            if (::poll(&events, 1, 1000) == 0)
                break;
        } else {
            ASSERT_FALSE(error) << error.message();
        }
    }
    // Stopping short of 256 MiB shows the relay buffers only a bounded amount for a client that
    // does not read.
    EXPECT_LT(written, limit);
}

TEST_F(LANAdvertiserWithUpstream, StopWithdrawsTheServiceAndClosesTheListenerButKeepsRelays) {
    LocalServiceBrowser browser{std::string(LANAdvertiser::serviceType)};
    // Waiting until the service is visible first makes the later check for its withdrawal
    // meaningful.
    ASSERT_TRUE(browser.waitUntil(advertiser.serviceName(), true));
    auto client = connectClient();
    auto server = upstream.accept();
    auto port = advertiser.port();

    advertiser.stop();

    // port() still reports the old port after stop.
    EXPECT_EQ(advertiser.port(), port);
    EXPECT_TRUE(browser.waitUntil(advertiser.serviceName(), false));
    tcp::socket late(io);
    std::error_code refused;
    late.connect(loopback(port), refused);
    // The listener is closed, so a new connection is refused outright.
    EXPECT_EQ(refused, asio::error::connection_refused);

    // The connection made before stop still relays in both directions.
    asio::write(client, asio::buffer(std::string("still")));
    EXPECT_EQ(readExactly(server, 5), "still");
    asio::write(server, asio::buffer(std::string("relayed")));
    EXPECT_EQ(readExactly(client, 7), "relayed");
}

TEST(LANAdvertiser, UpstreamThatRefusesEndsTheClientConnection) {
    asio::io_context io;
    tcp::acceptor closedPort(io); // bound, never listening: every connect is refused
    closedPort.open(tcp::v4());
    closedPort.bind(loopback(0));
    LANAdvertiser advertiser(uniqueName("refused"), closedPort.local_endpoint().port());
    start(advertiser);

    // Whether the client's bytes arrive before or after the refusal, it gets a clean end of
    // stream with nothing relayed, and the advertiser keeps serving.
    for (const std::string sent : {"hello", ""}) {
        tcp::socket client(io);
        client.connect(loopback(advertiser.port()));
        asio::write(client, asio::buffer(sent));
        pollfd events{client.native_handle(), POLLIN, 0};
        // Up to ten seconds for the client to become readable, which here means the relay has
        // closed it.
        ASSERT_EQ(::poll(&events, 1, 10'000), 1) << "the connection was left open";
        EXPECT_EQ(readToEnd(client), "");
    }
}

TEST(LANAdvertiser, OutOfDescriptorsItIdlesAndRelaysOnceSomeAreFree) {
    TestSupport::StarvedServer server([] {
        // Behind it an upstream that refuses: a relayed connection ends at once, which shows.
        struct Refusing {
            asio::io_context io;
            tcp::acceptor closedPort{io};
            std::optional<LANAdvertiser> advertiser;
        };
        // The shared state goes back with the port, so the acceptor and advertiser stay alive
        // after the lambda returns.
        auto refusing = std::make_shared<Refusing>();
        refusing->closedPort.open(tcp::v4());
        refusing->closedPort.bind(loopback(0));
        refusing->advertiser.emplace(uniqueName("starved"),
                                     refusing->closedPort.local_endpoint().port());
        start(*refusing->advertiser);
        return TestSupport::StarvedServer::RunningServer{
            static_cast<std::uint16_t>(refusing->advertiser->port()), refusing};
    });
    asio::io_context io;
    tcp::socket first(io);
    first.connect(loopback(server.port()));
    // With a refusing upstream, a served connection ends at once with no data.
    ASSERT_EQ(readToEnd(first), "") << "served before starving";

    server.starve();
    tcp::socket client(io);
    client.connect(loopback(server.port())); // its accept fails for want of a descriptor
    // Failed accepts must not be retried in a busy loop, which would burn close to the whole
    // second of CPU.
    EXPECT_LT(server.cpuTimeOver(std::chrono::seconds(1)), std::chrono::milliseconds(300))
        << "the accept loop spins while accept() fails";

    server.feed();
    pollfd events{client.native_handle(), POLLIN, 0};
    // Once descriptors are free again, the waiting connection must be accepted and ended.
    ASSERT_EQ(::poll(&events, 1, 10'000), 1) << "the connection was never accepted";
    EXPECT_EQ(readToEnd(client), "");
}

TEST(LANAdvertiser, UpstreamPortOutsideTheTcpRangeEndsEveryConnectionAtOnce) {
    // -1, 65536 and the largest int64 all lie outside 0 to 65535, yet start still succeeds and
    // only the connections are ended.
    for (std::int64_t upstreamPort :
         {std::int64_t{-1}, std::int64_t{65536}, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(upstreamPort);
        LANAdvertiser advertiser(uniqueName("port " + std::to_string(upstreamPort)), upstreamPort);
        start(advertiser);
        asio::io_context io;
        tcp::socket client(io);
        client.connect(loopback(advertiser.port()));
        EXPECT_EQ(readToEnd(client), "");
    }
}

TEST(LANAdvertiser, CollidingNameIsRenamedAndBothServicesWork) {
    EchoServer echo;
    auto name = uniqueName("collision");
    LANAdvertiser first(name, echo.port());
    LANAdvertiser second(name, echo.port());
    start(first);
    start(second);

    LocalServiceBrowser browser{std::string(LANAdvertiser::serviceType)};
    EXPECT_THAT(browser.resolvedPorts(name), AllOf(Not(IsEmpty()), Each(first.port())));
    // The second advertiser's name gains a " #2" suffix, and both entries resolve to their own
    // ports.
    EXPECT_THAT(browser.resolvedPorts(name + " #2"), AllOf(Not(IsEmpty()), Each(second.port())));
    EXPECT_EQ(roundTrip(second.port(), "renamed"), "renamed");
}

TEST(LANAdvertiser, ServiceNameAvahiRejectsFailsTheStart) {
    // A 64-byte name is over the 63-byte limit, so Avahi rejects it and the port stays 0.
    LANAdvertiser advertiser(std::string(64, 'n'), 9);
    try {
        start(advertiser);
        FAIL() << "start succeeded";
    } catch (const Platform::ServiceAnnouncementError& error) {
        EXPECT_EQ(error.kind, Platform::ServiceAnnouncementError::Kind::serviceRejected)
            << error.what();
    }
    EXPECT_EQ(advertiser.port(), 0);
}

struct ProbeResult {
    int exitStatus;
    std::string output;
};

ProbeResult runProbe(const std::string& command) {
    // The pclose deleter closes the pipe if reading throws.
    std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
    if (!output)
        throw std::runtime_error("cannot run " + command);
    ProbeResult result{-1, {}};
    std::array<char, 1024> chunk;
    // fread returns 0 at the end of the output, which ends the loop.
    while (std::size_t count = std::fread(chunk.data(), 1, chunk.size(), output.get()))
        result.output.append(chunk.data(), count);
    // release() hands the stream to this explicit pclose, so the deleter does not close it again
    // and its exit status can be read.
    int status = ::pclose(output.release());
    // A probe killed by a signal, not exited normally, is reported as -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(LANAdvertiser, StartFailsClearlyWhenNoAvahiDaemonAnswers) {
    // The build supplies the probe's path through a macro, quoted here for the shell.
    const std::string probe = "'" LAN_ADVERTISER_START_PROBE "'";
    // A bus address pointing at a socket path in the temp folder that the test never creates.
    const std::string noBus =
        "unix:path=" + ::testing::TempDir() + "zembly-no-bus-" + std::to_string(::getpid());
    struct Case {
        const char* situation;
        std::string command;
    };
    const Case cases[] = {
        {"no system bus", "DBUS_SYSTEM_BUS_ADDRESS='" + noBus + "' " + probe},
        {"a bus without avahi-daemon",
         "dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\" "
         "exec \"$0\" 2>&1' " +
             probe + " 2>/dev/null"},
    };
    for (const auto& [situation, command] : cases) {
        SCOPED_TRACE(situation);
        auto result = runProbe(command);
        EXPECT_EQ(result.exitStatus, 1);
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the prefix.
        EXPECT_EQ(result.output.rfind("daemonUnreachable: Avahi daemon unreachable", 0), 0u)
            << result.output;
    }
}

} // namespace
