/*
 * Helpers shared by the proxy tests. They build the application's proxy configuration and raw
 * requests, and they run an AuthProxy in front of a fake model server with a hand-moved clock.
 * They also probe the proxy over raw sockets. These probes use small socket buffers and poll
 * timeouts to tell a proxy that keeps reading from one that has stopped, and to pick up a status
 * line even when the proxy closes early.
 */
#include "ProxyTestSupport.hpp"

#include <asio.hpp>

#include <poll.h>

namespace MacHostCore {

AuthProxyConfiguration applicationConfiguration(std::uint16_t upstreamPort,
                                                bool withFirstPartyKey) {
    // Listening on port 0 gives each proxy an ephemeral port. The 60 and 240 with the 60-second
    // window are the two rate limits, and the final false keeps the dangerous endpoints locked.
    return AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", upstreamPort, std::string(apiKey), 60,
        withFirstPartyKey ? std::optional(std::string(firstPartyKey)) : std::nullopt, 240,
        std::chrono::seconds(60), false);
}

std::string bearer(std::string_view key) {
    return "Bearer " + std::string(key);
}

std::string requestWithKey(std::string_view method, std::string_view target,
                           std::optional<std::string_view> key, std::string_view body,
                           const Headers& extraHeaders) {
    // Host comes first, then the key, then the extra headers in the order given.
    Headers headers{{"Host", "127.0.0.1"}};
    if (key) {
        headers.emplace_back("Authorization", bearer(*key));
    }
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    return Fixtures::httpRequest(method, target, headers, body);
}

// server_ and clock_ are declared before proxy_. So the fake server's port is already known when
// the proxy is built, and the clock lambda refers to a member that already exists.
ProxyTest::ProxyTest()
    : proxy_(std::make_unique<AuthProxy>(applicationConfiguration(server_.port()),
                                         [this] { return clock_.now(); })) {
    proxy_->start();
}

ProxyTest::~ProxyTest() {
    proxy_->stop();
}

asio::ip::tcp::socket smallBufferedConnection(asio::io_context& context, std::uint16_t port) {
    asio::ip::tcp::socket socket(context);
    socket.open(asio::ip::tcp::v4());
    socket.set_option(asio::socket_base::send_buffer_size(16 * 1024));
    socket.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    return socket;
}

std::size_t bytesSentUntilStalled(std::uint16_t port, std::string_view prefix,
                                  std::string_view repeated, std::size_t limit) {
    asio::io_context context;
    auto socket = smallBufferedConnection(context, port);
    asio::write(socket, asio::buffer(prefix));
    return prefix.size() + bytesSentUntilStalled(socket, repeated, limit - prefix.size());
}

std::size_t bytesSentUntilStalled(asio::ip::tcp::socket& socket, std::string_view repeated,
                                  std::size_t limit) {
    std::string block;
    // The block is built from whole copies of `repeated` and is at least 256 KiB. Wrapping the
    // offset at the block's end therefore keeps the stream continuing the same pattern.
    while (block.size() < 256 * 1024) {
        block.append(repeated);
    }
    socket.non_blocking(true);
    std::size_t sent = 0;
    std::size_t offset = 0;
    while (sent < limit) {
        asio::error_code error;
        const std::size_t count =
            socket.write_some(asio::buffer(block.data() + offset, block.size() - offset), error);
        if (error == asio::error::would_block) {
            // A proxy that still reads makes room again at once; one that stopped never does.
            pollfd writable{socket.native_handle(), POLLOUT, 0};
            // Two seconds without room to write counts as a stall and ends the count.
            if (::poll(&writable, 1, 2000) == 0) {
                break;
            }
            continue;
        }
        // Any other error, such as the proxy resetting the connection, also ends the count with
        // what was sent so far.
        if (error) {
            break;
        }
        sent += count;
        offset = (offset + count) % block.size();
    }
    return sent;
}

int statusBeforeClose(std::uint16_t port, std::string_view request) {
    asio::io_context context;
    auto socket = smallBufferedConnection(context, port);
    asio::error_code error;
    asio::write(socket, asio::buffer(request), error); // the proxy may close before it has all
    std::string received;
    std::array<char, 4096> buffer;
    // Reading stops at end of stream or another error, which sets `error`, or after ten seconds
    // with nothing to read.
    while (!error) {
        pollfd readable{socket.native_handle(), POLLIN, 0};
        if (::poll(&readable, 1, 10'000) == 0) {
            break;
        }
        const std::size_t count = socket.read_some(asio::buffer(buffer), error);
        received.append(buffer.data(), count);
    }
    if (!received.starts_with("HTTP/1.1 ") || received.size() < 12) {
        return 0;
    }
    // The status is the three characters after the nine-character "HTTP/1.1 "; for "HTTP/1.1 429
    // ..." this returns 429.
    return std::stoi(received.substr(9, 3));
}

void ProxyTest::restartWith(const ProxyLimits& limits) {
    // The old proxy is stopped before the new one starts, so the two never run at once.
    proxy_->stop();
    proxy_ = std::make_unique<AuthProxy>(
        applicationConfiguration(server_.port()), [this] { return clock_.now(); }, limits);
    proxy_->start();
}

Fixtures::HttpResponse ProxyTest::roundTrip(const std::string& request) {
    auto client = connect();
    client.send(request);
    return client.readResponse();
}

} // namespace MacHostCore
