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
// Candidates that the peer announced are also probed on a timer for a while, without
// waiting for traffic, so that both sides open their NATs towards each other at once.
class PathSet {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds probeInterval{200};
    static constexpr std::chrono::milliseconds silentAfter{1'000};
    static constexpr std::chrono::milliseconds probeWindow{10'000};
    static constexpr std::size_t maxPaths = 32;

    std::size_t add(std::unique_ptr<PacketPath> path);
    bool full() const noexcept { return paths_.size() >= maxPaths; }
    std::optional<std::size_t> findDirect(const asio::ip::udp::endpoint& address) const;
    std::optional<std::size_t> findRelay() const;
    bool empty() const noexcept { return paths_.empty(); }

    void send(std::span<const std::uint8_t> datagram);
    void receivedOn(std::size_t index, std::size_t bytes);

    // Probes the direct candidates on a timer for the next probeWindow while the relay
    // carries the connection. A probe repeats the last datagram sent: the peer's QUIC drops
    // it as a duplicate, and its path set learns that the path works.
    void startProbing(Clock::time_point now);
    // When probe() has work next; none while no timed probing is due.
    std::optional<Clock::time_point> nextProbe(Clock::time_point now) const;
    void probe(Clock::time_point now);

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
    bool onRelay() const;

    std::vector<Entry> paths_;
    std::optional<std::size_t> selected_;
    // Kept while no direct path is selected, for probes.
    std::vector<std::uint8_t> lastDatagram_;
    Clock::time_point probeUntil_{};
};

} // namespace P2P
