#pragma once

#include "P2P/Endpoint/PathSnapshot.hpp"
#include "P2P/Quic/PacketPath.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace P2P {

// The candidate paths of one connection and the one its datagrams take. Until a path has
// carried a datagram from the peer, every candidate gets each datagram; the first one to
// bring an answer becomes the selected path.
class PathSet {
public:
    std::size_t add(std::unique_ptr<PacketPath> path);
    std::optional<std::size_t> findDirect(const asio::ip::udp::endpoint& address) const;
    bool empty() const noexcept { return paths_.empty(); }

    void send(std::span<const std::uint8_t> datagram);
    void receivedOn(std::size_t index, std::size_t bytes);

    std::vector<PathSnapshot> snapshots(std::uint64_t rttMs) const;

private:
    struct Entry {
        std::unique_ptr<PacketPath> path;
        PathStats stats;
    };

    void sendOn(Entry& entry, std::span<const std::uint8_t> datagram);

    std::vector<Entry> paths_;
    std::optional<std::size_t> selected_;
};

} // namespace P2P
