#pragma once

#include "P2P/Endpoint/PathSnapshot.hpp"
#include "P2P/Quic/PacketPath.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace P2P {

// The candidate paths of one connection and the one its datagrams take. Until a path has
// carried a datagram from the peer, every candidate gets each datagram; the first one to
// bring an answer becomes the selected path. A direct path that answers is preferred to the
// relay: while the relay is selected, the direct candidates are probed now and then, and
// once one brings a datagram it takes over. A selected direct path that has been silent for
// a while shares each datagram with the relay, and the relay takes over if it answers.
class PathSet {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds probeInterval{200};
    static constexpr std::chrono::milliseconds silentAfter{1'000};

    std::size_t add(std::unique_ptr<PacketPath> path);
    std::optional<std::size_t> findDirect(const asio::ip::udp::endpoint& address) const;
    std::optional<std::size_t> findRelay() const;
    bool empty() const noexcept { return paths_.empty(); }

    void send(std::span<const std::uint8_t> datagram);
    void receivedOn(std::size_t index, std::size_t bytes);

    std::vector<PathSnapshot> snapshots(std::uint64_t rttMs) const;

private:
    struct Entry {
        std::unique_ptr<PacketPath> path;
        PathStats stats;
        std::optional<Clock::time_point> lastReceived;
        Clock::time_point lastProbe{};
    };

    void sendOn(Entry& entry, std::span<const std::uint8_t> datagram);
    bool isSilent(const Entry& entry, Clock::time_point now) const;

    std::vector<Entry> paths_;
    std::optional<std::size_t> selected_;
};

} // namespace P2P
