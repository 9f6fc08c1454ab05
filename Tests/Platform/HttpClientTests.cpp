/*
 * Tests an asynchronous HTTP client against the FakeModelServer fixture and a small local TLS
 * server. send() completes once the status and headers have arrived, and the body then comes as an
 * async stream of pieces that readAll collects. The tests check that requests reach the server
 * unchanged, that the body streams as it arrives, idle and total timeouts, the reader holding the
 * sender back, cancellation when the body, the wait or the client goes away, the error kinds, and
 * certificate checks. loop.run blocks the test thread until the given coroutine finishes.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "Platform/HttpClient.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryFolder.hpp"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Fixtures::FakeModelServer;
using Fixtures::FakeReply;
using Platform::HttpClient;
using Platform::HttpError;
using Platform::HttpRequest;
using Platform::HttpResponse;

// Only HttpError is caught. If nothing is thrown, the test is marked failed and transport is
// returned so the caller still gets a value.
HttpError::Kind failureKind(TestSupport::EventLoopThread& loop, asio::awaitable<void> task) {
    try {
        loop.run(std::move(task));
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::transport;
}

// The body is read as well, so errors that come after the head, such as timeouts and
// cancellations, are raised too.
asio::awaitable<void> fetchAll(HttpClient& client, HttpRequest request) {
    auto response = co_await client.send(std::move(request));
    co_await response.readAll();
}

class HttpClientTest : public ::testing::Test {
protected:
    FakeModelServer server;
    HttpClient client;
    TestSupport::EventLoopThread loop;

    HttpRequest request(std::string method, std::string path) {
        return HttpRequest{.method = std::move(method), .url = server.baseUrl() + path};
    }
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyExactlyAsGiven) {
    server.setReply("/echo", FakeReply::json(R"({"ok":true})", 201));
    auto post = request("POST", "/echo?x=1");
    post.headers = {
        {"Content-Type", "application/json"}, {"Authorization", "Bearer k"}, {"X-Empty", ""}};
    post.body = std::string(5000, 'b'); // long enough for libcurl to want "Expect"
    auto response = loop.run(client.send(post));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(loop.run(response.readAll()), R"({"ok":true})");

    auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/echo?x=1");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->header("Authorization"), "Bearer k");
    // An empty header value must arrive as an empty header, not be dropped.
    EXPECT_EQ(seen->header("X-Empty"), "");
    // The client must not add an Expect header, even for a 5000-byte body.
    EXPECT_EQ(seen->headerCount("Expect"), 0U);
    EXPECT_EQ(seen->body, post.body);

    auto get = request("GET", "/echo");
    // A GET keeps the Content-Type it was given and is sent with an empty body.
    get.headers = {{"Content-Type", "application/json"}};
    loop.run(fetchAll(client, get));
    seen = server.waitForRequest(1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_TRUE(seen->body.empty());
}

TEST_F(HttpClientTest, DeliversTheBodyPieceByPieceAsItArrives) {
    auto reply = FakeReply::ndjson({"first", "second", "third"});
    // The server sends part 0 and then holds the rest until resume().
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    auto response = loop.run(client.send(request("GET", "/stream")));
    EXPECT_EQ(response.status, 200);
    // The server holds everything after the first line until resumed.
    std::string received;
    // One piece need not be a whole line, so pieces are joined until the first newline shows up.
    while (received.find('\n') == std::string::npos) {
        received += loop.run(response.body.next()).value();
    }
    EXPECT_EQ(received, "first\n");
    server.resume();
    EXPECT_EQ(loop.run(response.readAll()), "second\nthird\n");
}

TEST_F(HttpClientTest, GivesErrorStatusesWithTheirBody) {
    auto response = loop.run(client.send(request("GET", "/missing")));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(loop.run(response.readAll()), "404 page not found");
}

TEST_F(HttpClientTest, IdleTimeOutEndsASilentExchangeButNotASteadyOne) {
    auto silent = FakeReply::json("{}");
    // The server never sends a head, so the idle timeout has to end the wait inside send.
    silent.fault = FakeReply::Fault::hangBeforeHead;
    server.setReply("/silent", silent);
    auto waiting = request("GET", "/silent");
    waiting.idleTimeout = 200ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, waiting)), HttpError::Kind::timedOut);

    auto stalls = FakeReply::ndjson({"a", "b"});
    stalls.fault = FakeReply::Fault::hangAfterParts;
    // After one part the server goes silent, so the timeout fires while the body is being read.
    stalls.faultAfterParts = 1;
    server.setReply("/stalls", stalls);
    auto stalling = request("GET", "/stalls");
    stalling.idleTimeout = 200ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, stalling)), HttpError::Kind::timedOut);

    // Twenty pieces 50 ms apart take far longer than the idle limit, which never runs out.
    auto steady = FakeReply::ndjson(std::vector<std::string>(20, "x"));
    steady.partDelay = 50ms;
    server.setReply("/steady", steady);
    auto patient = request("GET", "/steady");
    patient.idleTimeout = 500ms;
    auto response = loop.run(client.send(patient));
    // 20 lines of "x\n" make 40 bytes.
    EXPECT_EQ(loop.run(response.readAll()).size(), 40U);
}

TEST_F(HttpClientTest, TotalTimeOutBoundsTheWholeExchange) {
    // repeatParts never ends the answer, so only the 300 ms total limit can stop it.
    auto endless = FakeReply::ndjson({"x"});
    endless.repeatParts = true;
    endless.partDelay = 10ms;
    server.setReply("/endless", endless);
    auto bounded = request("GET", "/endless");
    bounded.totalTimeout = 300ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, bounded)), HttpError::Kind::timedOut);
}

TEST_F(HttpClientTest, DroppingTheBodyClosesTheConnection) {
    auto reply = FakeReply::ndjson({"first", "second"});
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    {
        auto response = loop.run(client.send(request("GET", "/stream")));
        EXPECT_TRUE(loop.run(response.body.next()).has_value());
    }
    // Destroying the response at the closing brace, with the body unread, must show up at the
    // server as a cancelled answer.
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

TEST_F(HttpClientTest, AReaderThatFallsBehindHoldsTheServerBack) {
    // Parts of 64 KiB are sent over and over, so the answer has no end.
    auto endless = FakeReply::ndjson({std::string(64 * 1024, 'x')});
    endless.repeatParts = true;
    server.setReply("/endless", endless);
    auto response = loop.run(client.send(request("GET", "/endless")));
    ASSERT_TRUE(loop.run(response.body.next()).has_value());

    // The sockets' buffers fill, then the server's writes wait; without the pause the client
    // would take this much in a moment.
    constexpr std::size_t farMoreThanTheSocketsHold = 64 << 20;
    // 64 << 20 is 64 MiB. The server must not manage to send that much within 3 seconds while the
    // client reads nothing.
    EXPECT_FALSE(server.waitForSentBytes(farMoreThanTheSocketsHold, 3s)) << server.sentBytes();

    // Reading on goes on with the transfer.
    const auto held = server.sentBytes();
    // Reading at least as many bytes as had been sent must make room, so the server then gets past
    // that count.
    loop.run([&]() -> asio::awaitable<void> {
        for (std::size_t read = 0; read < held;) {
            auto piece = co_await response.body.next();
            if (!piece) {
                throw std::runtime_error("the endless answer ended");
            }
            read += piece->size();
        }
    }());
    EXPECT_TRUE(server.waitForSentBytes(held + 1));
}

TEST_F(HttpClientTest, CancellingTheWaitForTheHeadClosesTheConnection) {
    auto reply = FakeReply::json("{}");
    reply.fault = FakeReply::Fault::hangBeforeHead;
    server.setReply("/hang", reply);
    asio::cancellation_signal cancel;
    // The cancellation slot is tied to send, so the signal cancels the wait for the head.
    auto sending = asio::co_spawn(loop.executor(), client.send(request("GET", "/hang")),
                                  asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    // Waiting until the request reaches the server makes sure the cancel hits the wait for the
    // head, not the connection attempt.
    ASSERT_TRUE(server.waitForRequest(0));
    // The signal is not thread-safe, so it is emitted on the client's loop.
    asio::post(loop.executor(), [&] { cancel.emit(asio::cancellation_type::all); });
    EXPECT_THROW(sending.get(), std::system_error);
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

TEST_F(HttpClientTest, ReportsRefusedConnectionsAndBadRequests) {
    asio::io_context context;
    // Binding to port 0 takes a free port; closing it leaves a port with nothing listening, so the
    // connection is refused.
    asio::ip::tcp::acceptor unused(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto closedPort = unused.local_endpoint().port();
    unused.close();
    HttpRequest refused{.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"};
    EXPECT_EQ(failureKind(loop, fetchAll(client, refused)), HttpError::Kind::cannotConnect);

    auto injected = request("GET", "/");
    // A CR LF pair inside a header value is refused as invalidRequest instead of being sent.
    injected.headers = {{"X-Bad", "a\r\nX-Injected: 1"}};
    EXPECT_EQ(failureKind(loop, fetchAll(client, injected)), HttpError::Kind::invalidRequest);
    // A method containing a space is refused the same way.
    auto badMethod = request("GE T", "/");
    EXPECT_EQ(failureKind(loop, fetchAll(client, badMethod)), HttpError::Kind::invalidRequest);
}

TEST_F(HttpClientTest, AClientThatGoesAwayCancelsItsTransfers) {
    auto reply = FakeReply::ndjson({"first", "second"});
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    auto ownClient = std::make_unique<HttpClient>();
    auto response = loop.run(ownClient->send(request("GET", "/stream")));
    EXPECT_TRUE(loop.run(response.body.next()).has_value());
    // Destroying the client while part of the body is still held back fails the remaining read
    // with cancelled, and the server sees the answer cancelled.
    ownClient.reset();
    EXPECT_EQ(failureKind(loop, [&]() -> asio::awaitable<void> { co_await response.readAll(); }()),
              HttpError::Kind::cancelled);
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

// An HTTPS server on 127.0.0.1 with a throw-away self-signed certificate; answers "ok".
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(const std::filesystem::path& folder)
        : certificate_(folder / "certificate.pem") {
        const auto key = folder / "key.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key.string() + "' -out '" + certificate_.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        tls_.use_certificate_chain_file(certificate_.string());
        tls_.use_private_key_file(key.string(), asio::ssl::context::pem);
        asio::co_spawn(loop_.executor(), serve(), asio::detached);
    }
    // The acceptor is closed on the server's loop thread; the pending accept then fails outside
    // the try, which ends serve.
    ~LoopbackHttpsServer() {
        loop_.run([](asio::ip::tcp::acceptor& acceptor) -> asio::awaitable<void> {
            acceptor.close();
            co_return;
        }(acceptor_));
    }
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    const std::filesystem::path& certificate() const { return certificate_; }
    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

private:
    asio::awaitable<void> serve() {
        for (;;) {
            // Each accepted socket is wrapped in a TLS stream that shares the one tls_ context.
            asio::ssl::stream<asio::ip::tcp::socket> stream(
                co_await acceptor_.async_accept(asio::use_awaitable), tls_);
            try {
                co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                asio::use_awaitable);
                std::string request;
                // Only the request head up to the blank line is read; any body is ignored.
                co_await asio::async_read_until(stream, asio::dynamic_buffer(request), "\r\n\r\n",
                                                asio::use_awaitable);
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                co_await asio::async_write(stream, asio::buffer(answer), asio::use_awaitable);
            } catch (const std::system_error&) {
                // A client that refused the certificate: next one.
            }
        }
    }

    std::filesystem::path certificate_;
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    TestSupport::EventLoopThread loop_;
    // Port 0 picks a free port, which url() reads back. The acceptor is declared after loop_, so
    // the loop exists when the acceptor is built.
    asio::ip::tcp::acceptor acceptor_{loop_.executor(), {asio::ip::make_address("127.0.0.1"), 0}};
};

TEST(HttpClientTls, TrustsAGivenCertificateAuthorityAndStillVerifiesPeers) {
    PlatformTests::TemporaryFolder folder;
    LoopbackHttpsServer server(folder.path());
    HttpClient client;
    TestSupport::EventLoopThread loop;

    HttpRequest untrusted{.url = server.url()};
    // Without caInfo the self-signed certificate fails verification, which is reported as a
    // transport error.
    EXPECT_EQ(failureKind(loop, fetchAll(client, untrusted)), HttpError::Kind::transport);

    // caInfo names the certificate as a trusted authority, so the same server is accepted while
    // peer verification stays on.
    HttpRequest trusted{.url = server.url(), .caInfo = server.certificate().string()};
    auto response = loop.run(client.send(trusted));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(loop.run(response.readAll()), "ok");
}

} // namespace
