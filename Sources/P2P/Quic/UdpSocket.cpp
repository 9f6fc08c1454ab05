/*
 * Wraps an asio UDP socket but moves datagrams with raw POSIX calls on its native handle. An
 * outgoing datagram takes one of three routes. While a Batch is alive it is gathered into one flat
 * byte buffer and flushed with sendmmsg when the outermost Batch ends. Otherwise it goes out at
 * once through sendto. If the kernel buffer is full it joins the ordered backlog, and every later
 * datagram then queues behind it until drainBacklog empties the backlog on writability. Receiving
 * reads up to receiveSlots datagrams per recvmmsg into the preallocated buffer and hands each to a
 * handler.
 */
#include "P2P/Quic/UdpSocket.hpp"

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/TransportError.hpp"

#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <sys/socket.h>

namespace P2P {

namespace {

// 8 << 20 is 8 MiB, asked for both the receive and the send buffer; the setsockopt results are not
// checked, so the kernel may grant less.
constexpr int socketBufferBytes = 8 << 20;

} // namespace

// Tries a dual-stack IPv6 socket on a free port first. If opening it, clearing v6_only or binding
// fails, the socket is closed and IPv4 is tried. bindFailed is thrown only when IPv4 fails too.
// The receive buffer is receiveSlots times maxDatagramBytes: 16 × 65536, or 1 MiB.
UdpSocket::UdpSocket(asio::io_context& context)
    : socket_(context), receiveBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(
                            receiveSlots * maxDatagramBytes)) {
    asio::error_code error;
    socket_.open(asio::ip::udp::v6(), error);
    if (!error) {
        socket_.set_option(asio::ip::v6_only(false), error);
        if (!error) {
            socket_.bind({asio::ip::address_v6::any(), 0}, error);
        }
        // Set only when open, option and bind all succeeded; it drives both the IPv4 fallback
        // below and the address mapping in onSocketFamily.
        ipv6_ = !error;
        if (error) {
            // Frees the handle so the IPv4 open below can reuse socket_.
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
    configure();
}

// The family follows the given address, with no dual-stack setup; an IPv6 address still sets
// ipv6_, so IPv4 destinations get mapped.
UdpSocket::UdpSocket(asio::io_context& context, const asio::ip::udp::endpoint& local)
    : socket_(context), ipv6_(local.address().is_v6()),
      receiveBuffer_(
          std::make_unique_for_overwrite<std::uint8_t[]>(receiveSlots * maxDatagramBytes)) {
    asio::error_code error;
    socket_.open(local.protocol(), error);
    if (!error) {
        socket_.bind(local, error);
    }
    if (error) {
        throw TransportError(TransportError::Kind::bindFailed, "cannot bind a UDP socket to " +
                                                                   formatSocketAddress(local) +
                                                                   ": " + error.message());
    }
    configure();
}

void UdpSocket::configure() {
    socket_.non_blocking(true);
    // Larger kernel buffers keep bursts of a fast stream from being dropped.
    int size = socketBufferBytes;
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// local_endpoint without an error_code throws asio's system_error, for example on a closed socket.
std::uint16_t UdpSocket::port() const {
    return socket_.local_endpoint().port();
}

// On a dual-stack socket an IPv4 target becomes ::ffff: followed by its four bytes, with the same
// port; IPv6 targets and IPv4-only sockets pass through unchanged.
asio::ip::udp::endpoint UdpSocket::onSocketFamily(const asio::ip::udp::endpoint& to) const {
    if (ipv6_ && to.address().is_v4()) {
        return {asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port()};
    }
    return to;
}

// True means the datagram is gone, sent or dropped; false only for a full buffer, which tells the
// caller to keep it for later.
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
    // Gathering only while the backlog is empty keeps batched datagrams from overtaking queued
    // ones. Offsets rather than pointers are stored because inserting into gatheredBytes_ may
    // reallocate it.
    if (batchDepth_ > 0 && backlog_.empty()) {
        gathered_.push_back({onSocketFamily(to), gatheredBytes_.size(), datagram.size()});
        gatheredBytes_.insert(gatheredBytes_.end(), datagram.begin(), datagram.end());
        return;
    }
    // A non-empty backlog skips the attempt, so datagrams still leave in the order send was
    // called.
    if (backlog_.empty() && trySend(to, datagram)) {
        return;
    }
    // The bytes are copied because the caller's span need not outlive this call; the address is
    // converted later by trySend.
    backlog_.push_back({to, {datagram.begin(), datagram.end()}});
}

// Batches nest: two nested Batches raise the depth to 2, the inner one's end brings it to 1 and
// sends nothing, and the outer one's end flushes.
UdpSocket::Batch::~Batch() {
    if (--socket_.batchDepth_ == 0) {
        socket_.sendGathered();
    }
}

// Pointers into gatheredBytes_ and gathered_ are taken only now, once nothing more is appended
// during this flush.
void UdpSocket::sendGathered() {
    std::vector<mmsghdr> messages(gathered_.size());
    std::vector<iovec> parts(gathered_.size());
    for (std::size_t i = 0; i < gathered_.size(); ++i) {
        auto& datagram = gathered_[i];
        parts[i] = {gatheredBytes_.data() + datagram.offset, datagram.length};
        messages[i].msg_hdr.msg_name = datagram.to.data();
        messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(datagram.to.size());
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg may take fewer messages than offered, so it is called again from the first unsent
    // one. Example: with 5 gathered, a call that sends 3 and then one that returns EAGAIN leaves
    // datagrams 3 and 4 for the backlog.
    std::size_t next = 0;
    while (next < messages.size() && socket_.is_open()) {
        auto sent = ::sendmmsg(socket_.native_handle(), messages.data() + next,
                               static_cast<unsigned>(messages.size() - next), MSG_DONTWAIT);
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            break;
        } else {
            // The message at next is the one that failed, so skipping exactly one keeps the rest.
            ++next; // lost like any datagram the network drops; QUIC recovers
        }
    }
    // Left-over datagrams keep their order in the backlog; their already-mapped addresses pass
    // through onSocketFamily unchanged. On a closed socket they are dropped.
    for (; next < gathered_.size() && socket_.is_open(); ++next) {
        auto& datagram = gathered_[next];
        auto bytes = gatheredBytes_.begin() + static_cast<std::ptrdiff_t>(datagram.offset);
        backlog_.push_back(
            {datagram.to, {bytes, bytes + static_cast<std::ptrdiff_t>(datagram.length)}});
    }
    // Clearing restarts offsets at 0 for the next batch.
    gathered_.clear();
    gatheredBytes_.clear();
}

// Reads in rounds of up to receiveSlots datagrams, reusing the same slots each round. A span
// passed to the handler is therefore valid only during that call. Example: maxDatagrams 40 asks
// for 16, 16, then 8; a second round that returns 10 stops the loop with 26.
std::size_t UdpSocket::receiveAvailable(const DatagramHandler& handler, std::size_t maxDatagrams) {
    std::array<mmsghdr, receiveSlots> messages{};
    std::array<iovec, receiveSlots> parts{};
    std::array<asio::ip::udp::endpoint, receiveSlots> senders;
    std::size_t count = 0;
    while (count < maxDatagrams && socket_.is_open()) {
        auto wanted = std::min(receiveSlots, maxDatagrams - count);
        for (std::size_t i = 0; i < wanted; ++i) {
            parts[i] = {receiveBuffer_.get() + i * maxDatagramBytes, maxDatagramBytes};
            // recvmmsg rewrote the name length and flags last round, so each header is reset
            // before reuse.
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_name = senders[i].data();
            messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(senders[i].capacity());
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        auto received = ::recvmmsg(socket_.native_handle(), messages.data(),
                                   static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
        // Both 0 and -1 end the read, whether nothing waits or an error occurred; neither is
        // reported beyond the count.
        if (received <= 0) {
            break;
        }
        // A handler that closes the socket stops delivery; the rest of that round is discarded but
        // still counted.
        for (std::size_t i = 0; i < static_cast<std::size_t>(received) && socket_.is_open(); ++i) {
            senders[i].resize(messages[i].msg_hdr.msg_namelen);
            handler({static_cast<std::uint8_t*>(parts[i].iov_base), messages[i].msg_len},
                    unmapped(senders[i]));
        }
        count += static_cast<std::size_t>(received);
        if (static_cast<std::size_t>(received) < wanted) {
            break; // nothing more waiting
        }
    }
    return count;
}

// False after a wait error, such as the cancellation a close brings, or once the socket is closed;
// the caller then reads with receiveAvailable.
asio::awaitable<bool> UdpSocket::waitReadable() {
    asio::error_code error;
    co_await socket_.async_wait(asio::ip::udp::socket::wait_read,
                                asio::redirect_error(asio::use_awaitable, error));
    co_return !error && socket_.is_open();
}

// Each wake-up sends in order until one datagram meets a full buffer, then waits again. trySend
// counts dropped datagrams as gone, so an undeliverable one cannot stall the queue.
asio::awaitable<bool> UdpSocket::drainBacklog() {
    while (!backlog_.empty()) {
        asio::error_code error;
        co_await socket_.async_wait(asio::ip::udp::socket::wait_write,
                                    asio::redirect_error(asio::use_awaitable, error));
        if (error || !socket_.is_open()) {
            // On a failed wait or a closed socket the whole backlog is dropped and false returned.
            backlog_.clear();
            co_return false;
        }
        while (!backlog_.empty() && trySend(backlog_.front().to, backlog_.front().datagram)) {
            backlog_.pop_front();
        }
    }
    co_return true;
}

// Closing cancels pending waits, so waitReadable and drainBacklog return false. Gathered datagrams
// stay until the outermost Batch ends; its flush sees the socket closed and discards them.
void UdpSocket::close() {
    asio::error_code ignored;
    socket_.close(ignored);
    backlog_.clear();
}

} // namespace P2P
