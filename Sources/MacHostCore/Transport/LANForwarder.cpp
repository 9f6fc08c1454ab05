#include "MacHostCore/Transport/LANForwarder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace MacHostCore {
namespace {

using asio::ip::tcp;

constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);

// Ends a connection the way a peer expects: a FIN after everything already sent. Input
// still unread would make close() reset the connection and drop what is queued for the
// peer, so it is read and discarded first.
void closeGracefully(tcp::socket& socket) {
    if (!socket.is_open())
        return;
    std::error_code error;
    socket.shutdown(tcp::socket::shutdown_send, error);
    std::array<std::byte, 4096> discarded;
    error.clear();
    for (std::size_t unread = socket.available(error); !error && unread > 0;) {
        std::size_t count = std::min(unread, discarded.size());
        unread -= std::min(unread, socket.read_some(asio::buffer(discarded.data(), count), error));
    }
    socket.close(error);
}

} // namespace

LANForwarder::LANForwarder(Token, tcp::socket inbound)
    : inbound_(std::move(inbound)), outbound_(inbound_.get_executor()) {
}

void LANForwarder::start(tcp::socket inbound, std::int64_t upstreamPort) {
    if (upstreamPort < 0 || upstreamPort > 65535) {
        closeGracefully(inbound);
        return;
    }
    auto forwarder = std::make_shared<LANForwarder>(Token{}, std::move(inbound));
    forwarder->connect(static_cast<std::uint16_t>(upstreamPort));
}

void LANForwarder::connect(std::uint16_t upstreamPort) {
    tcp::endpoint upstream(asio::ip::address_v4::loopback(), upstreamPort);
    outbound_.async_connect(upstream, [self = shared_from_this()](const std::error_code& error) {
        if (self->cancelled_)
            return;
        if (error) {
            // The client gets the end of the stream at once rather than a silent connection.
            self->cancel();
            return;
        }
        auto executor = self->inbound_.get_executor();
        asio::co_spawn(executor, pump(self, self->inbound_, self->outbound_), asio::detached);
        asio::co_spawn(executor, pump(self, self->outbound_, self->inbound_), asio::detached);
    });
}

// One receive outstanding per direction, and the next only once the previous chunk has been
// handed to the sending side, so a slow receiver slows the sender down.
asio::awaitable<void> LANForwarder::pump(std::shared_ptr<LANForwarder> forwarder, tcp::socket& from,
                                         tcp::socket& to) {
    std::vector<std::byte> chunk(maxChunkSize);
    for (;;) {
        auto [receiveError, received] =
            co_await from.async_read_some(asio::buffer(chunk), withErrorCode);
        if (received > 0) {
            auto [sendError, sent] =
                co_await asio::async_write(to, asio::buffer(chunk.data(), received), withErrorCode);
            if (sendError) {
                forwarder->cancel();
                co_return;
            }
        }
        if (receiveError) {
            forwarder->end(to);
            co_return;
        }
        if (received == 0) {
            forwarder->cancel();
            co_return;
        }
    }
}

// End of stream or receive error on one side: the other side gets the end of stream, then
// the forwarder ends in both directions.
void LANForwarder::end(tcp::socket& to) {
    if (cancelled_)
        return;
    std::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
    cancel();
}

void LANForwarder::cancel() {
    if (std::exchange(cancelled_, true))
        return;
    closeGracefully(inbound_);
    closeGracefully(outbound_);
}

} // namespace MacHostCore
