/*
 * Keeps a connection's paths in a vector whose indexes are handed out by add and used by the
 * receive calls; entries are only appended or replaced in place, so an index stays valid, though
 * after a replacement it names the new path. Datagrams go out through send, which fans them out
 * according to the selected path; receivedOn and receivedCheck feed alive, which moves the
 * selection. startChecking must come before challengeAll, since challenging only starts when a
 * PathChallenge is installed; probe and nextProbe drive the timed probing that startProbing opens.
 */
#include "P2P/Quic/PathSet.hpp"

#include <algorithm>

namespace P2P {

std::optional<std::size_t> PathSet::add(std::unique_ptr<PacketPath> path, Origin origin,
                                        Clock::time_point now) {
    // A second add of a known address returns its index; the origin is only ever raised to
    // candidate, never lowered, so a later datagram from an announced address does not stop its
    // probing.
    if (auto address = path->directAddress()) {
        if (auto known = findDirect(*address)) {
            if (origin == Origin::candidate) {
                paths_[*known].origin = origin; // the peer announced it after all
            }
            return known;
        }
    }
    Entry entry;
    entry.path = std::move(path);
    entry.origin = origin;
    // The relay counts as validated from the start and is never challenged.
    entry.validated = entry.path->isRelay();
    auto direct = std::count_if(paths_.begin(), paths_.end(),
                                [](const Entry& e) { return !e.path->isRelay(); });
    // Direct paths are capped at maxPaths - 1, that is 31, leaving a place for the relay; the 32nd
    // direct address goes to the replacement loop below.
    if (entry.path->isRelay() || static_cast<std::size_t>(direct) < maxPaths - 1) {
        paths_.push_back(std::move(entry));
        return paths_.size() - 1;
    }
    // Full: a new address takes the place of one that never answered its challenges.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        // The selected path is never replaced, nor the relay, which is always validated; the
        // replacement keeps the index of the failed path.
        if (selected_ != i && failedChallenges(paths_[i], now)) {
            paths_[i] = std::move(entry);
            return i;
        }
    }
    return std::nullopt;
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

void PathSet::count(Entry& entry, std::size_t bytes) {
    ++entry.stats.packetsReceived;
    entry.stats.bytesReceived += bytes;
}

bool PathSet::counts(const Entry& entry) const {
    return entry.validated || !challenge_;
}

bool PathSet::isSilent(const Entry& entry, Clock::time_point now) const {
    // A path that has never brought a datagram counts as silent; otherwise it is silent once more
    // than a second has passed since the last one.
    return !entry.lastReceived || now - *entry.lastReceived > silentAfter;
}

bool PathSet::onRelay() const {
    return selected_ && paths_[*selected_].path->isRelay();
}

bool PathSet::wantsDirectPath(Clock::time_point now) const {
    return onRelay() || (selected_ && isSilent(paths_[*selected_], now));
}

bool PathSet::failedChallenges(const Entry& entry, Clock::time_point now) const {
    return !entry.validated && entry.unansweredSince &&
           now - *entry.unansweredSince > challengeLifetime;
}

bool PathSet::probed(const Entry& entry) const {
    // An address that only sent a datagram is probed on its own initiative only once it has
    // answered a challenge.
    return entry.origin == Origin::candidate || entry.validated;
}

void PathSet::send(std::span<const std::uint8_t> datagram) {
    // Before any path was selected, every path, the relay included, gets each datagram.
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
        // While the relay carries the connection, a direct path gets at most one probe per
        // probeInterval; lastProbe starts at the clock's epoch, so the first probe goes out at
        // once.
        if (selected.path->isRelay() && !other.path->isRelay()) {
            if (challenge_) {
                if (probed(other)) {
                    challengeIfDue(other, now);
                }
            } else if (now - other.lastProbe >= probeInterval) {
                // During the handshake a copy of the datagram is the probe.
                other.lastProbe = now;
                sendOn(other, datagram);
            }
        } else if (!selected.path->isRelay() && other.path->isRelay() && isSilent(selected, now)) {
            sendOn(other, datagram);
        }
    }
    // reportSilence latches: it reports once until alive selects a path again and clears the
    // latch.
    if (!selected.path->isRelay() && isSilent(selected, now)) {
        reportSilence();
    }
}

void PathSet::reportSilence() {
    if (!silenceReported_) {
        silenceReported_ = true;
        silenceUnread_ = true;
    }
}

void PathSet::receivedOn(std::size_t index, std::size_t bytes) {
    auto now = Clock::now();
    auto& entry = paths_.at(index);
    count(entry, bytes);
    // Before keys exist every path counts, since there is nothing to challenge with yet.
    if (counts(entry)) {
        alive(index, now);
    } else {
        // A new address, the peer's after a NAT rebinding or a replay: it has to answer.
        challengeIfDue(entry, now);
    }
}

void PathSet::alive(std::size_t index, Clock::time_point now) {
    auto& entry = paths_[index];
    // Taken before lastReceived is updated, because the entry may be the selected path itself.
    bool selectedSilent = selected_ && isSilent(paths_[*selected_], now);
    entry.lastReceived = now;
    // The first path to bring a datagram is selected; a datagram on the selected path only
    // refreshes it and clears the silence latch.
    if (!selected_ || *selected_ == index) {
        selected_ = index;
        silenceReported_ = false;
        return;
    }
    const auto& selected = *paths_[*selected_].path;
    // A direct path replaces another direct path only when that one has gone silent; a relay
    // datagram while the selected direct path is alive changes nothing.
    if (!entry.path->isRelay() && (selected.isRelay() || selectedSilent)) {
        selected_ = index; // a direct path answered: leave the relay or the silent path
        silenceReported_ = false;
    } else if (entry.path->isRelay() && selectedSilent) {
        selected_ = index; // the direct path went silent: fall back to the relay
        reportSilence();
    }
}

void PathSet::startChecking(PathChallenge challenge, std::optional<std::size_t> completedOn) {
    challenge_.emplace(std::move(challenge));
    // Resetting lastProbe lets the first challenge on each path go out without waiting for
    // probeInterval.
    auto handshakePath = selected_ ? selected_ : completedOn;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        paths_[i].validated = paths_[i].path->isRelay() || handshakePath == i;
        paths_[i].lastProbe = {};
    }
}

void PathSet::challengeAll(Clock::time_point now) {
    // Without an installed PathChallenge this leaves challenging off, and challengeIfDue then
    // sends nothing.
    challenging_ = challenge_.has_value();
    for (auto& entry : paths_) {
        challengeIfDue(entry, now);
    }
}

std::optional<PathChallenge::Message>
PathSet::authenticate(std::span<const std::uint8_t> datagram) {
    return challenge_ ? challenge_->accept(datagram) : std::nullopt;
}

void PathSet::receivedCheck(std::size_t index, const PathChallenge::Message& message,
                            std::size_t bytes, Clock::time_point now) {
    auto& entry = paths_.at(index);
    // Check datagrams are ignored before keys exist and on the relay, which is never challenged.
    if (!challenge_ || entry.path->isRelay()) {
        return;
    }
    count(entry, bytes);
    if (message.kind == PathChallenge::Kind::challenge) {
        // The response goes back on the same path, so it reaches the address the challenge came
        // from.
        sendOn(entry, challenge_->encode(PathChallenge::Kind::response, message.data));
        if (entry.validated) {
            alive(index, now);
        } else {
            challengeIfDue(entry, now); // the peer is probing: probe back
        }
    } else if (takeChallenge(entry, message.data, now)) {
        entry.validated = true;
        alive(index, now);
    }
}

void PathSet::challengeIfDue(Entry& entry, Clock::time_point now) {
    if (!challenging_ || entry.path->isRelay() || now - entry.lastProbe < probeInterval) {
        return;
    }
    entry.lastProbe = now;
    // The clock runs from the first unanswered challenge, not the latest, so steady probing of a
    // dead path still fails it after challengeLifetime.
    if (!entry.unansweredSince) {
        entry.unansweredSince = now;
    }
    auto data = challenge_->nextData();
    entry.challenges.push_back({data, now});
    // The oldest challenge is dropped first; a response to a dropped one no longer matches.
    if (entry.challenges.size() > outstandingChallenges) {
        entry.challenges.pop_front();
    }
    sendOn(entry, challenge_->encode(PathChallenge::Kind::challenge, data));
}

bool PathSet::takeChallenge(Entry& entry, const PathChallenge::Data& data, Clock::time_point now) {
    auto found = std::find_if(entry.challenges.begin(), entry.challenges.end(),
                              [&](const SentChallenge& sent) { return sent.data == data; });
    if (found == entry.challenges.end() || now - found->sentAt > challengeLifetime) {
        return false;
    }
    // One matching response clears every outstanding challenge and the unanswered clock.
    entry.challenges.clear();
    entry.unansweredSince.reset();
    return true;
}

void PathSet::startProbing(Clock::time_point now) {
    probeUntil_ = now + probeWindow;
}

std::optional<PathSet::Clock::time_point> PathSet::nextProbe(Clock::time_point now) const {
    // The earliest due time among all direct paths; it may lie in the past, when a path has not
    // been probed yet, and then probe should run at once.
    if (now >= probeUntil_ || !wantsDirectPath(now) || !challenging_) {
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
    // challenging_ is not checked here because challengeIfDue checks it for each path.
    if (now >= probeUntil_ || !wantsDirectPath(now)) {
        return;
    }
    for (auto& entry : paths_) {
        if (probed(entry)) {
            challengeIfDue(entry, now);
        }
    }
}

bool PathSet::dependsOnRelay() const {
    // True when a relay exists and either nothing is selected yet or the relay is selected.
    return findRelay() && (!selected_ || onRelay());
}

bool PathSet::heardFromPeer() const {
    return std::any_of(paths_.begin(), paths_.end(),
                       [](const Entry& entry) { return entry.stats.packetsReceived > 0; });
}

bool PathSet::takeSilence() {
    return std::exchange(silenceUnread_, false);
}

std::vector<PathSnapshot> PathSet::snapshots(std::uint64_t rttMs) const {
    std::vector<PathSnapshot> result;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const auto& entry = paths_[i];
        // The index serves as the path's id; only the selected path reports the round-trip time,
        // the others 0.
        bool selected = selected_ == i;
        result.push_back({std::to_string(i), selected, entry.path->remoteAddressText(),
                          !entry.path->isRelay(), entry.path->isRelay(), selected ? rttMs : 0,
                          entry.stats});
    }
    return result;
}

} // namespace P2P
