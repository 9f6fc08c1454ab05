#pragma once

#include "P2P/Endpoint/PathSnapshot.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Quic/PacketPath.hpp"
#include "P2P/Quic/PathChallenge.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace P2P {

// The candidate paths of one connection and the one its datagrams take. Until a path has
// carried a datagram from the peer, every candidate gets each datagram; the first one to
// bring an answer becomes the selected path. A direct path that answers is preferred to the
// relay: while the relay is selected, the direct candidates are probed now and then, and
// once one answers it takes over. A selected direct path that has been silent for a while
// shares each datagram with the relay, and the relay takes over if it answers.
// Candidates that the peer announced are also probed on a timer for a while, without
// waiting for traffic, so that both sides open their NATs towards each other at once.
//
// Anyone who sees a datagram of the connection can send it again from an address of their
// choice, so once the handshake has made keys, a direct path counts (is selected, or kept
// alive by the peer's datagrams) only after it answered a path challenge. Until then the
// handshake's own packets choose, and the path the handshake took keeps counting, as in
// QUIC. The relay vouches for the peer itself and is never challenged.
class PathSet {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds probeInterval{200};
    static constexpr std::chrono::milliseconds silentAfter{1'000};
    static constexpr std::chrono::milliseconds probeWindow{10'000};
    // How long a challenge may take to be answered, and how many are outstanding per path.
    static constexpr std::chrono::milliseconds challengeLifetime{3'000};
    static constexpr std::size_t outstandingChallenges = 8;
    static constexpr std::size_t maxPaths = 32;

    // Where a path comes from. A candidate (dialled, announced by the peer, the relay) is
    // probed while the relay carries the connection; an address that only sent a datagram
    // is challenged only when it sends one, so a forged sender cannot have this side send
    // to an address of its choice again and again.
    enum class Origin { candidate, sender };

    // The index of the new path, or of the known one with the same address. None when the
    // set is full: the relay always finds room, a direct path only while fewer than
    // maxPaths - 1 are there or one of them failed its challenges.
    std::optional<std::size_t> add(std::unique_ptr<PacketPath> path, Origin origin,
                                   Clock::time_point now);
    std::optional<std::size_t> findDirect(const asio::ip::udp::endpoint& address) const;
    std::optional<std::size_t> findRelay() const;
    bool empty() const noexcept { return paths_.empty(); }

    void send(std::span<const std::uint8_t> datagram);
    // A QUIC datagram that arrived on the path.
    void receivedOn(std::size_t index, std::size_t bytes);

    // Keys exist: from now on a direct path counts once it answered a challenge. The path
    // the handshake took counts already: the selected one, or the one whose datagram
    // completed the handshake when none was selected yet.
    void startChecking(PathChallenge challenge, std::optional<std::size_t> completedOn);
    // Challenges every direct path, once the peer has keys too.
    void challengeAll(Clock::time_point now);
    // The peer's authentic challenge or response; none before keys exist and for anything
    // else. Check before adding a path for its sender.
    std::optional<PathChallenge::Message> authenticate(std::span<const std::uint8_t> datagram);
    // A challenge is answered on the path it came from; a response validates its path if it
    // answers a recent challenge sent there.
    void receivedCheck(std::size_t index, const PathChallenge::Message& message, std::size_t bytes,
                       Clock::time_point now);

    // Probes the direct candidates on a timer for the next probeWindow while the relay
    // carries the connection: each probe is a fresh challenge.
    void startProbing(Clock::time_point now);
    // When probe() has work next; none while no timed probing is due.
    std::optional<Clock::time_point> nextProbe(Clock::time_point now) const;
    void probe(Clock::time_point now);

    std::vector<PathSnapshot> snapshots(std::uint64_t rttMs) const;

    // The connection goes through the relay or nowhere yet: no direct path carries it.
    bool dependsOnRelay() const;
    // Some path brought a datagram from the peer.
    bool heardFromPeer() const;
    // True once each time the selected direct path goes silent: this side's public address
    // may have changed, or the peer's.
    bool takeSilence();

private:
    struct SentChallenge {
        PathChallenge::Data data;
        Clock::time_point sentAt;
    };

    struct Entry {
        std::unique_ptr<PacketPath> path;
        PathStats stats;
        Origin origin = Origin::candidate;
        // The relay always; a direct path once it answered a challenge.
        bool validated = false;
        std::optional<Clock::time_point> lastReceived;
        // The last probe or challenge sent on it.
        Clock::time_point lastProbe{};
        std::deque<SentChallenge> challenges;
        // The first challenge since it last answered one.
        std::optional<Clock::time_point> unansweredSince;
    };

    void sendOn(Entry& entry, std::span<const std::uint8_t> datagram);
    void count(Entry& entry, std::size_t bytes);
    bool counts(const Entry& entry) const;
    bool isSilent(const Entry& entry, Clock::time_point now) const;
    bool onRelay() const;
    // The relay carries the connection, or the selected direct path has gone silent: the
    // direct candidates are worth probing.
    bool wantsDirectPath(Clock::time_point now) const;
    void reportSilence();
    bool failedChallenges(const Entry& entry, Clock::time_point now) const;
    bool probed(const Entry& entry) const;
    // The path brought a datagram that shows it alive: it may take over.
    void alive(std::size_t index, Clock::time_point now);
    void challengeIfDue(Entry& entry, Clock::time_point now);
    bool takeChallenge(Entry& entry, const PathChallenge::Data& data, Clock::time_point now);

    std::vector<Entry> paths_;
    std::optional<std::size_t> selected_;
    std::optional<PathChallenge> challenge_;
    // The peer has keys too: challenges may go out.
    bool challenging_ = false;
    Clock::time_point probeUntil_{};
    // The selected direct path's silence was reported, and whether the report is unread.
    bool silenceReported_ = false;
    bool silenceUnread_ = false;
};

} // namespace P2P
