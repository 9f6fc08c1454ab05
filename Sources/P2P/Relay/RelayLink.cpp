/*
 * Client side of the relay protocol. create picks a plain or TLS stream from the URL. open
 * resolves the host, connects, runs the TLS handshake and then the challenge, hello and welcome
 * exchange, all under one deadline. run then starts a read loop that passes each received datagram
 * to the handler, plus a keep-alive loop. Send and keep-alive frames share a bounded queue written
 * by one drain coroutine, and read or write failures go through fail, which closes the link and
 * calls the lost callback at most once; close alone does not call it.
 */
#include "P2P/Relay/RelayLink.hpp"

#include "P2P/Address/RelayUrl.hpp"
#include "P2P/Relay/RelayFrame.hpp"
#include "P2P/TransportError.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <string_view>

namespace P2P {

RelayLink::RelayLink(asio::any_io_executor executor, RelayConfig relay, RelayStream stream)
    : executor_(executor), relay_(std::move(relay)), stream_(std::move(stream)),
      keepAliveTimer_(executor) {
}

asio::ssl::context RelayLink::clientTlsContext() {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    // The relay's certificate is checked against the default trust store of the system.
    tls.set_default_verify_paths();
    tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                    asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    return tls;
}

std::shared_ptr<RelayLink> RelayLink::create(asio::any_io_executor executor, RelayConfig relay,
                                             asio::ssl::context& tls) {
    // Only the URL's tls flag decides the stream kind; the socket is connected later, in open.
    auto url = RelayUrl::parse(relay.url);
    asio::ip::tcp::socket socket(executor);
    return std::make_shared<RelayLink>(executor, std::move(relay),
                                       url.tls ? RelayStream(std::move(socket), tls)
                                               : RelayStream(std::move(socket)));
}

asio::awaitable<std::shared_ptr<RelayLink>>
RelayLink::connect(asio::any_io_executor executor, RelayConfig relay, const SecretKey& key,
                   asio::ssl::context& tls, std::chrono::milliseconds timeout) {
    auto link = create(executor, std::move(relay), tls);
    co_await link->open(key, timeout);
    co_return link;
}

asio::awaitable<void> RelayLink::open(const SecretKey& key, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    auto url = RelayUrl::parse(relay_.url);
    // The deadline closes the socket, which ends whatever step is pending.
    asio::steady_timer deadline(executor_, timeout);
    // Shared with the timer handler, which may run after open has returned; the handler holds only
    // a weak pointer, so it does not keep the link alive.
    auto expired = std::make_shared<bool>(false);
    deadline.async_wait([weak = weak_from_this(), expired](const asio::error_code& error) {
        if (auto link = weak.lock(); !error && link) {
            *expired = true;
            link->stream_.close();
        }
    });
    std::optional<TransportError> failure;
    try {
        asio::ip::tcp::resolver resolver(executor_);
        auto addresses = co_await resolver.async_resolve(url.host, std::to_string(url.port),
                                                         asio::use_awaitable);
        auto& tcp = stream_.socket();
        co_await asio::async_connect(tcp, addresses, asio::use_awaitable);
        tcp.set_option(asio::ip::tcp::no_delay(true));
        remote_ = tcp.remote_endpoint();
        co_await stream_.handshakeAsClient(url.host);
        co_await handshake(key);
    } catch (const TransportError& error) {
        // Errors of the stream below do not say which relay they come from.
        failure = std::string_view(error.what()).find(relay_.url) == std::string_view::npos
                      ? TransportError(error.kind(),
                                       "cannot reach relay " + relay_.url + ": " + error.what())
                      : error;
    } catch (const std::exception& error) {
        // Errors other than TransportError also become connectionLost, with the relay's URL added.
        failure = TransportError(TransportError::Kind::connectionLost,
                                 "cannot reach relay " + relay_.url + ": " + error.what());
    }
    // If the timer already fired, expired is true, and the timeout replaces whatever error the
    // closed socket caused.
    deadline.cancel();
    if (*expired) {
        failure = TransportError(TransportError::Kind::timedOut,
                                 "relay " + relay_.url + " did not answer in time");
    } else if (closed_) {
        // closed_ set without the timer firing means close was called elsewhere while the link was
        // opening.
        failure = TransportError(TransportError::Kind::connectionLost,
                                 "the connection to relay " + relay_.url + " was closed");
    }
    if (failure) {
        // Closing stops the keep-alive timer and the socket before the caller gets the exception
        // in place of a link.
        close();
        throw *failure;
    }
}

asio::awaitable<void> RelayLink::handshake(const SecretKey& key) {
    auto challenge = co_await stream_.readFrame();
    // The challenge must be exactly 32 bytes, and the hello signs its payload as received.
    if (challenge.type != RelayFrame::Type::challenge ||
        challenge.payload.size() != RelayFrame::challengeBytes) {
        throw TransportError(TransportError::Kind::connectionLost,
                             "relay " + relay_.url + " sent no valid challenge");
    }
    co_await stream_.write(
        RelayHello::encode(key, challenge.payload, relay_.accessToken.value_or("")));
    auto answer = co_await stream_.readFrame();
    // A refused frame carries the hub's reason text and surfaces as accessRefused; any other frame
    // except welcome is connectionLost, and the welcome payload is ignored.
    if (answer.type == RelayFrame::Type::refused) {
        throw TransportError(TransportError::Kind::accessRefused,
                             "relay " + relay_.url + " refused the endpoint: " + answer.text());
    }
    if (answer.type != RelayFrame::Type::welcome) {
        throw TransportError(TransportError::Kind::connectionLost,
                             "relay " + relay_.url + " answered the hello with something else");
    }
}

std::optional<asio::ip::udp::endpoint> RelayLink::discoveryAddress() const {
    if (!remote_) {
        return std::nullopt;
    }
    // Probes go to the relay's already resolved IP at its discovery port, with no new lookup; the
    // result is empty until open has connected.
    return asio::ip::udp::endpoint(remote_->address(), relay_.discoveryPort());
}

void RelayLink::run(DatagramHandler received, std::function<void()> lost) {
    // lost is stored before the loops start, so a failure in either loop reaches it.
    lost_ = std::move(lost);
    asio::co_spawn(executor_, readLoop(std::move(received)), asio::detached);
    asio::co_spawn(executor_, keepAlive(), asio::detached);
}

asio::awaitable<void> RelayLink::readLoop(DatagramHandler received) {
    auto self = shared_from_this();
    try {
        while (!closed_) {
            auto frame = co_await stream_.readFrame();
            // A close during the read makes the frame meaningless, so it is dropped.
            if (closed_) {
                break;
            }
            if (frame.type == RelayFrame::Type::receive &&
                frame.payload.size() > EndpointId::size) {
                EndpointId::Bytes from{};
                std::copy_n(frame.payload.begin(), EndpointId::size, from.begin());
                received(EndpointId(from), std::span(frame.payload).subspan(EndpointId::size));
            }
        }
    } catch (const std::exception&) {
    }
    // Any way out of the loop counts as losing the link, and fail does nothing if close already
    // ran.
    fail();
}

asio::awaitable<void> RelayLink::keepAlive() {
    auto self = shared_from_this();
    while (!closed_) {
        // A keepAlive is queued on every interval whatever the other traffic; the cancel in close
        // ends the wait with an error.
        keepAliveTimer_.expires_after(keepAliveInterval);
        asio::error_code error;
        co_await keepAliveTimer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (!closed_ && !error) {
            enqueue(RelayFrame::encode(RelayFrame::Type::keepAlive, std::string_view()));
        }
    }
}

void RelayLink::send(const EndpointId& to, std::span<const std::uint8_t> datagram) {
    // The payload is the destination id followed by the datagram, the layout the hub's forward
    // reads.
    enqueue(RelayFrame::encode(RelayFrame::Type::send, to.bytes(), datagram));
}

void RelayLink::enqueue(std::vector<std::uint8_t> frame) {
    // A frame that would push the queue past maxQueuedBytes is dropped whole.
    if (closed_ || queuedBytes_ + frame.size() > maxQueuedBytes) {
        return; // QUIC recovers a lost datagram
    }
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
    if (!writing_) {
        writing_ = true;
        asio::co_spawn(executor_, drain(), asio::detached);
    }
}

asio::awaitable<void> RelayLink::drain() {
    auto self = shared_from_this();
    try {
        while (!queue_.empty() && !closed_) {
            auto frame = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= frame.size();
            co_await stream_.write(frame);
        }
    } catch (const std::exception&) {
        // writing_ is cleared before fail, so the flag is already consistent while the lost
        // callback runs.
        writing_ = false;
        fail();
        co_return;
    }
    writing_ = false;
}

void RelayLink::fail() {
    if (closed_) {
        return;
    }
    close();
    if (lost_) {
        // Moved out so the callback runs only once and the link no longer holds it afterwards.
        auto lost = std::move(lost_);
        lost();
    }
}

void RelayLink::close() {
    if (closed_) {
        return;
    }
    // Set first, so loops woken by the cancel and close below see closed_ and stop.
    closed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
    keepAliveTimer_.cancel();
    stream_.close();
}

} // namespace P2P
