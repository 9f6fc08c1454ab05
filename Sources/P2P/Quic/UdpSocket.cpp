#include "P2P/Quic/UdpSocket.hpp"

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/TransportError.hpp"

#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>

namespace P2P {

namespace {

constexpr int socketBufferBytes = 8 << 20;
constexpr std::size_t maxDatagramBytes = 65536;

} // namespace

UdpSocket::UdpSocket(asio::io_context& context)
    : socket_(context), receiveBuffer_(maxDatagramBytes) {
    asio::error_code error;
    socket_.open(asio::ip::udp::v6(), error);
    if (!error) {
        socket_.set_option(asio::ip::v6_only(false), error);
        if (!error) {
            socket_.bind({asio::ip::address_v6::any(), 0}, error);
        }
        ipv6_ = !error;
        if (error) {
            socket_.close();
        }
    }
    if (!ipv6_) {
        socket_.open(asio::ip::udp::v4(), error);
        if (!error) {
            socket_.bind({asio::ip::address_v4::any(), 0}, error);
        }
        if (error) {
            throw TransportError(TransportError::Kind::bindFailed,
                                 "cannot bind a UDP socket: " + error.message());
        }
    }
    socket_.non_blocking(true);
    // Larger kernel buffers keep bursts of a fast stream from being dropped.
    int size = socketBufferBytes;
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

std::uint16_t UdpSocket::port() const {
    return socket_.local_endpoint().port();
}

asio::ip::udp::endpoint UdpSocket::onSocketFamily(const asio::ip::udp::endpoint& to) const {
    if (ipv6_ && to.address().is_v4()) {
        return {asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port()};
    }
    return to;
}

bool UdpSocket::trySend(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram) {
    auto target = onSocketFamily(to);
    auto sent = ::sendto(socket_.native_handle(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                         target.data(), static_cast<socklen_t>(target.size()));
    if (sent >= 0) {
        return true;
    }
    // Any other error (an unreachable address, a closed socket) is a lost datagram, which
    // QUIC recovers from.
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS;
}

void UdpSocket::send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram) {
    if (!socket_.is_open()) {
        return;
    }
    if (backlog_.empty() && trySend(to, datagram)) {
        return;
    }
    backlog_.push_back({to, {datagram.begin(), datagram.end()}});
}

std::size_t UdpSocket::receiveAvailable(const DatagramHandler& handler, std::size_t maxDatagrams) {
    std::size_t count = 0;
    for (; count < maxDatagrams && socket_.is_open(); ++count) {
        asio::ip::udp::endpoint from;
        auto length = static_cast<socklen_t>(from.capacity());
        auto received = ::recvfrom(socket_.native_handle(), receiveBuffer_.data(),
                                   receiveBuffer_.size(), MSG_DONTWAIT, from.data(), &length);
        if (received < 0) {
            break;
        }
        from.resize(length);
        handler({receiveBuffer_.data(), static_cast<std::size_t>(received)}, unmapped(from));
    }
    return count;
}

asio::awaitable<bool> UdpSocket::waitReadable() {
    asio::error_code error;
    co_await socket_.async_wait(asio::ip::udp::socket::wait_read,
                                asio::redirect_error(asio::use_awaitable, error));
    co_return !error && socket_.is_open();
}

asio::awaitable<bool> UdpSocket::drainBacklog() {
    while (!backlog_.empty()) {
        asio::error_code error;
        co_await socket_.async_wait(asio::ip::udp::socket::wait_write,
                                    asio::redirect_error(asio::use_awaitable, error));
        if (error || !socket_.is_open()) {
            backlog_.clear();
            co_return false;
        }
        while (!backlog_.empty() && trySend(backlog_.front().to, backlog_.front().datagram)) {
            backlog_.pop_front();
        }
    }
    co_return true;
}

void UdpSocket::close() {
    asio::error_code ignored;
    socket_.close(ignored);
    backlog_.clear();
}

} // namespace P2P
