#pragma once

#include "P2P/Internal.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace P2P {

// A non-blocking UDP socket on every local address: dual-stack IPv6 where the system has
// IPv6, IPv4 otherwise. A datagram that meets a full send buffer is queued, in order, and
// sent once the socket is writable again.
class UdpSocket {
public:
    explicit UdpSocket(asio::io_context& context);
    // Bound to one local address instead (a free port when its port is 0).
    UdpSocket(asio::io_context& context, const asio::ip::udp::endpoint& local);

    std::uint16_t port() const;
    bool hasIpv6() const noexcept { return ipv6_; }

    void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram);
    bool congested() const noexcept { return !backlog_.empty(); }

    // While one lives, datagrams sent are gathered and go out in one system call when the
    // outermost one ends.
    class Batch {
    public:
        explicit Batch(UdpSocket& socket) : socket_(socket) { ++socket_.batchDepth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        UdpSocket& socket_;
    };

    // Reads what is waiting, without blocking; the address handed on is never IPv4-mapped.
    using DatagramHandler =
        std::function<void(std::span<std::uint8_t>, const asio::ip::udp::endpoint& from)>;
    std::size_t receiveAvailable(const DatagramHandler& handler, std::size_t maxDatagrams);

    asio::awaitable<bool> waitReadable();
    // Sends the backlog once the socket takes it; true when the backlog is empty.
    asio::awaitable<bool> drainBacklog();

    void close();

private:
    struct Pending {
        asio::ip::udp::endpoint to;
        std::vector<std::uint8_t> datagram;
    };

    struct Gathered {
        asio::ip::udp::endpoint to;
        std::size_t offset;
        std::size_t length;
    };

    void configure();
    bool trySend(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram);
    void sendGathered();
    asio::ip::udp::endpoint onSocketFamily(const asio::ip::udp::endpoint& to) const;

    // Datagrams read with one system call, each into a slot of the largest datagram's size.
    static constexpr std::size_t receiveSlots = 16;
    static constexpr std::size_t maxDatagramBytes = 65536;

    asio::ip::udp::socket socket_;
    bool ipv6_ = false;
    std::deque<Pending> backlog_;
    int batchDepth_ = 0;
    std::vector<Gathered> gathered_;
    std::vector<std::uint8_t> gatheredBytes_;
    // Left uninitialised: only the bytes datagrams fill are ever touched.
    std::unique_ptr<std::uint8_t[]> receiveBuffer_;
};

} // namespace P2P
