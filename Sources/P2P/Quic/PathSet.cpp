#include "P2P/Quic/PathSet.hpp"

namespace P2P {

std::size_t PathSet::add(std::unique_ptr<PacketPath> path) {
    paths_.push_back({std::move(path), {}});
    return paths_.size() - 1;
}

std::optional<std::size_t> PathSet::findDirect(const asio::ip::udp::endpoint& address) const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (paths_[i].path->directAddress() == address) {
            return i;
        }
    }
    return std::nullopt;
}

void PathSet::sendOn(Entry& entry, std::span<const std::uint8_t> datagram) {
    entry.path->send(datagram);
    ++entry.stats.packetsSent;
    entry.stats.bytesSent += datagram.size();
}

void PathSet::send(std::span<const std::uint8_t> datagram) {
    if (selected_) {
        sendOn(paths_[*selected_], datagram);
        return;
    }
    for (auto& entry : paths_) {
        sendOn(entry, datagram);
    }
}

void PathSet::receivedOn(std::size_t index, std::size_t bytes) {
    auto& stats = paths_.at(index).stats;
    ++stats.packetsReceived;
    stats.bytesReceived += bytes;
    if (!selected_) {
        selected_ = index;
    }
}

std::vector<PathSnapshot> PathSet::snapshots(std::uint64_t rttMs) const {
    std::vector<PathSnapshot> result;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const auto& entry = paths_[i];
        bool selected = selected_ == i;
        result.push_back({std::to_string(i), selected, entry.path->remoteAddressText(),
                          !entry.path->isRelay(), entry.path->isRelay(), selected ? rttMs : 0,
                          entry.stats});
    }
    return result;
}

} // namespace P2P
