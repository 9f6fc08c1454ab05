/*
 * Checks that the proxy's resources stay bounded whatever clients and the model server do:
 * refusals queued for a client that never reads, the size and line count of a request head, idle
 * and trickling connections, the descriptor limit, and data one side sends faster than the other
 * takes. Most tests use the ProxyTest fixture's proxy and fake model server. The descriptor tests
 * run the proxy in a child process through StarvedServer, and the upstream-pressure tests stand up
 * a raw asio listener as the model server. Each pressure test sends up to a 64 MB cap through
 * bytesSentUntilStalled and passes only if sending stalls under 24 MB, so the proxy must stop
 * reading rather than buffer without bound.
 */
#include "ProxyTestSupport.hpp"
#include "Support/DescriptorStarvation.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace MacHostCore {
namespace {

using namespace std::chrono_literals;
using Fixtures::FakeReply;
using Fixtures::HttpResponse;

constexpr std::size_t megabyte = 1024 * 1024;

// A streaming chat request with the first-party key, used by the tests below that need an answer
// still under way.
const std::string chatRequest = requestWithKey("POST", "/api/chat", firstPartyKey,
                                               R"({"model":"llama3.2:latest","stream":true})");

// Both time-outs at 300 ms so the time-out tests finish quickly; every other limit keeps its
// ProxyLimits default.
ProxyLimits shortTimeouts() {
    ProxyLimits limits;
    limits.headTimeout = 300ms;
    limits.idleTimeout = 300ms;
    return limits;
}

TEST_F(ProxyTest, ClientThatPipelinesRefusalsAndReadsNothingIsNoLongerRead) {
    // Each 37-byte request earns a 180-byte refusal; unbounded, 64 MB sent would queue 300 MB.
    const std::size_t sent = bytesSentUntilStalled(
        proxy_->port(), {}, "GET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n", 64 * megabyte);
    // The proxy must stop reading this client long before the 64 MB cap, which shows its queue of
    // unread refusals is bounded.
    EXPECT_LT(sent, 24 * megabyte);

    // Other clients are served meanwhile.
    EXPECT_EQ(roundTrip(requestWithKey("GET", "/api/tags", apiKey)).status, 200);
}

// One head to send, and whether the proxy must refuse it (400 or a reset) rather than parse it in
// full (401).
struct HeadCase {
    const char* name;
    std::string head;
    bool refused;
};

// Appends `count` copies of `line`, each expected to end in CRLF, then the blank line that ends
// the head; count 2 with "a:\r\n" gives the request line, two "a:" lines and a final CRLF.
std::string headWithLines(std::size_t count, std::string_view line) {
    std::string head = "GET /api/tags HTTP/1.1\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        head.append(line);
    }
    return head + "\r\n";
}

// The pairs bracket the two limits: 100 header lines pass and 101 are refused, and a 200 KB value
// passes where 300 KB does not. The padding case shows that whitespace counts toward the byte
// limit, and 200,000 tiny lines (about 800 KB) are refused on either count.
TEST_F(ProxyTest, HeadsAreBoundedByEveryByteAndByTheirLineCount) {
    const HeadCase cases[] = {
        {"200,000 near-empty lines", headWithLines(200'000, "a:\r\n"), true},
        {"101 header lines", headWithLines(101, "X-Line: 1\r\n"), true},
        {"100 header lines", headWithLines(100, "X-Line: 1\r\n"), false},
        {"300 KB of spaces before a value",
         "GET /api/tags HTTP/1.1\r\nX-Pad:" + std::string(300'000, ' ') + "v\r\n\r\n", true},
        {"a 300 KB value",
         "GET /api/tags HTTP/1.1\r\nX-Big: " + std::string(300'000, 'v') + "\r\n\r\n", true},
        {"a 200 KB value",
         "GET /api/tags HTTP/1.1\r\nX-Big: " + std::string(200'000, 'v') + "\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        const int status = statusBeforeClose(proxy_->port(), c.head);
        if (c.refused) {
            // 400, or a reset that overtook it while the rest of the head was still coming.
            EXPECT_TRUE(status == 400 || status == 0) << c.name << ": " << status;
        } else {
            EXPECT_EQ(status, 401) << c.name; // parsed in full, then refused for want of a key
        }
    }
}

TEST_F(ProxyTest, IdleConnectionsAndTrickledHeadsAreClosed) {
    // Restarts the fixture's proxy so that the 300 ms time-outs apply to every connection below.
    restartWith(shortTimeouts());

    // A connection that was served and then sends nothing must be closed once it has sat idle.
    auto idle = connect();
    idle.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(idle.readResponse().status, 200);
    EXPECT_TRUE(idle.waitForClose()) << "idle after an answer";

    EXPECT_TRUE(connect().waitForClose()) << "no request at all";

    // A head sent one byte at a time, each byte well within the time-out of the last.
    asio::io_context context;
    asio::ip::tcp::socket trickle(context);
    trickle.connect({asio::ip::make_address("127.0.0.1"), proxy_->port()});
    const std::string head = requestWithKey("GET", "/api/tags", apiKey);
    asio::error_code error;
    // Sends every byte but the last, 20 ms apart, so the head never completes. Each gap stays
    // under 300 ms, yet the 24-byte request line alone takes 480 ms, so only a time-out on the
    // head as a whole can close this connection.
    for (std::size_t i = 0; i + 1 < head.size() && !error; ++i) {
        asio::write(trickle, asio::buffer(head.data() + i, 1), error);
        std::this_thread::sleep_for(20ms); // the trickle itself, not a wait for an event
    }
    // Waits up to 10 s for the socket to turn readable, which an end of stream or a reset from the
    // proxy also causes; the read then tells which one it was.
    pollfd readable{trickle.native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10'000), 1) << "the trickled head is still being waited for";
    std::array<char, 64> buffer;
    trickle.read_some(asio::buffer(buffer), error);
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset)
        << error.message();
}

TEST_F(ProxyTest, TimeOutsSpareAConnectionWhoseAnswerIsUnderWay) {
    restartWith(shortTimeouts());
    auto reply = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatLine("lo")});
    reply.pauseBeforePart = 1;
    server_.setReply("/api/chat", reply);
    auto streaming = connect();
    streaming.send(chatRequest);
    // The first line arrives and the fake server then pauses before part 1, so the answer is left
    // under way.
    streaming.readUntil([](const HttpResponse& r) { return !r.body.empty(); });

    // A fresh connection being closed shows that a full time-out has passed while the streaming
    // connection sat waiting.
    EXPECT_TRUE(connect().waitForClose()) << "the time-out has passed";
    server_.resume();
    // The paused stream still completes, so the wait for the model server did not count against
    // this connection.
    EXPECT_TRUE(streaming.readResponse().complete);
}

// The proxy in a child process whose descriptor limit is `soft` (hard: `hard`).
TestSupport::StarvedServer proxyWithDescriptorLimit(rlim_t soft, rlim_t hard) {
    // Runs in the child process. The limit is lowered first, so the proxy starts under it.
    return TestSupport::StarvedServer([soft, hard] {
        const rlimit limit{soft, hard};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            throw std::runtime_error("setrlimit failed");
        }
        auto proxy = std::make_shared<AuthProxy>(applicationConfiguration(9));
        proxy->start();
        rlimit raised{};
        ::getrlimit(RLIMIT_NOFILE, &raised);
        // start() must have lifted the soft limit to the hard one; with 128 and 512, the soft
        // limit must read back as 512.
        if (raised.rlim_cur != hard) {
            throw std::runtime_error("the soft limit was not raised"); // the child reports no port
        }
        // The shared pointer in RunningServer keeps the proxy alive after this lambda returns.
        return TestSupport::StarvedServer::RunningServer{proxy->port(), proxy};
    });
}

TEST(AuthProxyDescriptors, StartRaisesTheSoftDescriptorLimitToTheHardOne) {
    // The raise itself is checked in the child above; here only the construction must not throw.
    EXPECT_NO_THROW(proxyWithDescriptorLimit(128, 512));
}

TEST(AuthProxyDescriptors, AtTheDescriptorLimitIdleConnectionsMakeRoomForNewClients) {
    // Soft and hard are both 256, so nothing can be raised, and the 400 clients below are more
    // than the child can hold open at once.
    auto server = proxyWithDescriptorLimit(256, 256);
    std::vector<std::unique_ptr<Fixtures::HttpTestClient>> idle;
    // Each client stays open in `idle` after its 401, so the proxy has to free descriptors itself,
    // by closing idle connections, before it can accept the next one.
    for (int i = 0; i < 400; ++i) {
        auto client = std::make_unique<Fixtures::HttpTestClient>(server.port());
        client->send(requestWithKey("GET", "/api/tags", std::nullopt));
        ASSERT_EQ(client->readResponse().status, 401) << "client " << i;
        idle.push_back(std::move(client));
    }
    // The first client, idle the longest, is the one expected to have been closed.
    EXPECT_TRUE(idle.front()->waitForClose()) << "the longest idle made room";
    Fixtures::HttpTestClient late(server.port());
    late.send(requestWithKey("GET", "/api/tags", std::nullopt));
    EXPECT_EQ(late.readResponse().status, 401);
}

// A request cut short, and whether the client hangs up or the proxy refuses the body.
struct DepartureCase {
    const char* name;
    std::string sent;
    bool clientCloses; // else the proxy does, on a body it cannot parse
};

// Each way a request can end unfinished must close the model-server connection the proxy opened
// for it.
TEST_F(ProxyTest, ClientGoneBeforeItsRequestIsCompleteClosesTheModelServerConnection) {
    const std::string chunkedHead =
        "POST /api/chat HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
        "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Content-Length promises 1000 bytes and 9 arrive. The chunk header promises 0x20 = 32 bytes
    // and 9 arrive. In the last case "zz" stands where the next hex chunk size must be, so the
    // proxy answers 400.
    const DepartureCase cases[] = {
        {"leaves mid-body",
         "POST /api/chat HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
             "\r\nContent-Length: 1000\r\n\r\n{\"model\":",
         true},
        {"leaves mid-chunk", chunkedHead + "20\r\n{\"model\":", true},
        {"body fails to parse", chunkedHead + "5\r\n{\"a\":\r\nzz\r\n", false},
    };
    // A running total, because the fake server counts closed connections across all cases.
    std::size_t closed = 0;
    for (const auto& c : cases) {
        auto client = connect();
        client.send(c.sent);
        if (c.clientCloses) {
            client.close();
        } else {
            EXPECT_EQ(client.readResponse().status, 400) << c.name;
        }
        EXPECT_TRUE(server_.waitForClosedConnections(++closed)) << c.name;
    }
}

TEST_F(ProxyTest, ClientGoneWhileWaitingForTheAnswerClosesTheModelServerConnection) {
    // The model server stops generating for nobody, before its answer and while it streams.
    FakeReply beforeHead;
    beforeHead.fault = FakeReply::Fault::hangBeforeHead;
    auto midStream = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatLine("lo")});
    midStream.fault = FakeReply::Fault::hangAfterParts;
    midStream.faultAfterParts = 1;
    const std::pair<const char*, FakeReply> cases[] = {{"before the head", beforeHead},
                                                       {"mid-stream", midStream}};
    // Serves both as the index of this case's recorded request and, once incremented, as the total
    // of cancelled answers expected.
    std::size_t cancelled = 0;
    for (const auto& [name, reply] : cases) {
        server_.setReply("/api/chat", reply);
        auto client = connect();
        client.send(chatRequest);
        ASSERT_TRUE(server_.waitForRequest(cancelled)) << name;
        // In the mid-stream case the first line must reach the client first, so that the close
        // lands while the answer is streaming.
        if (reply.fault == FakeReply::Fault::hangAfterParts) {
            client.readUntil([](const HttpResponse& r) { return !r.body.empty(); });
        }
        client.close();
        EXPECT_TRUE(server_.waitForCancelledAnswers(++cancelled)) << name;
    }
}

// The proxy must stop reading the client's body once the model server stops taking it, rather than
// buffer up to the 500 MB promised.
TEST(AuthProxyUpstream, RequestBodyForASlowModelServerStopsBeingRead) {
    // A model server that accepts no data: its connections wait in the listen queue, unread.
    asio::io_context context;
    asio::ip::tcp::acceptor silent(context);
    silent.open(asio::ip::tcp::v4());
    // A small receive buffer limits what the kernel can absorb for the never-accepted connection
    // before the proxy's own writes stall.
    silent.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    silent.bind({asio::ip::make_address("127.0.0.1"), 0});
    silent.listen();
    AuthProxy proxy(applicationConfiguration(silent.local_endpoint().port()));
    proxy.start();

    // Far above the 64 MB cap, so the body never ends during the test.
    const std::size_t bodySize = 500 * megabyte;
    const std::string head =
        "POST /api/chat HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
        "\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
    const std::size_t sent =
        bytesSentUntilStalled(proxy.port(), head, std::string(4096, 'x'), 64 * megabyte);
    EXPECT_LT(sent, 24 * megabyte);
}

// The reverse direction: the proxy must stop reading the model server's answer while its own
// client reads nothing.
TEST(AuthProxyUpstream, AnswerForAClientThatReadsNothingStopsBeingRead) {
    // A model server that streams without end, to a client that reads nothing.
    asio::io_context context;
    asio::ip::tcp::acceptor modelServer(context, {asio::ip::make_address("127.0.0.1"), 0});
    modelServer.set_option(asio::socket_base::send_buffer_size(16 * 1024));
    AuthProxy proxy(applicationConfiguration(modelServer.local_endpoint().port()));
    proxy.start();
    auto client = smallBufferedConnection(context, proxy.port());
    asio::write(client, asio::buffer(chatRequest));

    // Plays the model server by hand: it takes the proxy's connection, reads the forwarded head
    // and starts a chunked 200 answer.
    auto upstream = modelServer.accept();
    std::string request;
    asio::read_until(upstream, asio::dynamic_buffer(request), "\r\n\r\n");
    asio::write(upstream, asio::buffer(std::string_view(
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")));
    // Chunk size 1000 is hex for 4096, the number of bytes that follow; no closing 0 chunk is ever
    // sent, so the answer never ends.
    const std::string chunk = "1000\r\n" + std::string(4096, 'x') + "\r\n";
    EXPECT_LT(bytesSentUntilStalled(upstream, chunk, 64 * megabyte), 24 * megabyte);
}

// A model server that drops the connection before any answer head yields the same 502 as one that
// cannot be reached. 39 is the byte length of the JSON body.
TEST_F(ProxyTest, ModelServerClosingBeforeAnsweringGets502AndTheConnectionStaysUsable) {
    FakeReply dying;
    dying.fault = FakeReply::Fault::dieBeforeHead;
    server_.setReply("/api/chat", dying);
    auto client = connect();
    client.send(chatRequest);
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.headers,
              (Headers{{"Content-Type", "application/json"}, {"Content-Length", "39"}}));
    EXPECT_EQ(response.body, R"({"error":"ollama upstream unreachable"})");

    // The client connection survives the 502, and its next request is served.
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

} // namespace
} // namespace MacHostCore
