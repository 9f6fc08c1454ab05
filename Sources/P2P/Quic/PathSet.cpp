#include "P2P/Quic/PathSet.hpp"

namespace P2P {

std::size_t PathSet::add(std::unique_ptr<PacketPath> path) {
    paths_.push_back({std::move(path), {}, std::nullopt, {}});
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

std::optional<std::size_t> PathSet::findRelay() const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (paths_[i].path->isRelay()) {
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

bool PathSet::isSilent(const Entry& entry, Clock::time_point now) const {
    return !entry.lastReceived || now - *entry.lastReceived > silentAfter;
}

bool PathSet::onRelay() const {
    return selected_ && paths_[*selected_].path->isRelay();
}

void PathSet::send(std::span<const std::uint8_t> datagram) {
    if (!selected_ || onRelay()) {
        lastDatagram_.assign(datagram.begin(), datagram.end());
    }
    if (!selected_) {
        for (auto& entry : paths_) {
            sendOn(entry, datagram);
        }
        return;
    }
    auto now = Clock::now();
    auto& selected = paths_[*selected_];
    sendOn(selected, datagram);
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        auto& other = paths_[i];
        if (i == *selected_) {
            continue;
        }
        if (selected.path->isRelay() && !other.path->isRelay()) {
            if (now - other.lastProbe >= probeInterval) {
                other.lastProbe = now;
                sendOn(other, datagram);
            }
        } else if (!selected.path->isRelay() && other.path->isRelay() && isSilent(selected, now)) {
            sendOn(other, datagram);
        }
    }
}

void PathSet::receivedOn(std::size_t index, std::size_t bytes) {
    auto now = Clock::now();
    auto& entry = paths_.at(index);
    ++entry.stats.packetsReceived;
    entry.stats.bytesReceived += bytes;
    bool selectedSilent = selected_ && isSilent(paths_[*selected_], now);
    entry.lastReceived = now;
    if (!selected_ || *selected_ == index) {
        selected_ = index;
        return;
    }
    const auto& selected = *paths_[*selected_].path;
    if (!entry.path->isRelay() && (selected.isRelay() || selectedSilent)) {
        selected_ = index; // a direct path answered: leave the relay or the silent path
        if (selected.isRelay() && !lastDatagram_.empty()) {
            // Answer on the new path at once, so the peer moves to it too.
            sendOn(entry, lastDatagram_);
        }
    } else if (entry.path->isRelay() && selectedSilent) {
        selected_ = index; // the direct path went silent: fall back to the relay
    }
}

void PathSet::startProbing(Clock::time_point now) {
    probeUntil_ = now + probeWindow;
}

std::optional<PathSet::Clock::time_point> PathSet::nextProbe(Clock::time_point now) const {
    if (now >= probeUntil_ || !onRelay() || lastDatagram_.empty()) {
        return std::nullopt;
    }
    std::optional<Clock::time_point> next;
    for (const auto& entry : paths_) {
        if (!entry.path->isRelay()) {
            auto due = entry.lastProbe + probeInterval;
            next = next ? std::min(*next, due) : due;
        }
    }
    return next;
}

void PathSet::probe(Clock::time_point now) {
    if (!nextProbe(now)) {
        return;
    }
    for (auto& entry : paths_) {
        if (!entry.path->isRelay() && now - entry.lastProbe >= probeInterval) {
            entry.lastProbe = now;
            sendOn(entry, lastDatagram_);
        }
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
