// Path checks reach the P2P port from anyone who names a connection's id. The input is taken
// twice: as a datagram, which must be judged cleanly (and be taken once at most), and as the
// order in which the peer's authentic challenges arrive (two bytes of sequence number each),
// of which each must be answered at most once, however late or repeated.
#include "P2P/Quic/PathChallenge.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

namespace {

using P2P::PathChallenge;

const PathChallenge::Key key{1, 2, 3, 4, 5, 6, 7, 8};
const PathChallenge::ConnectionId diallerId{0xd1, 0xd2, 0xd3};
const PathChallenge::ConnectionId listenerId{0x11, 0x12, 0x13};

PathChallenge::Data challengeData(std::uint64_t sequence) {
    PathChallenge::Data data{};
    for (std::size_t i = 0; i < 8; ++i) {
        data[7 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span datagram(data, size);
    PathChallenge listener(key, PathChallenge::Role::listener, diallerId);
    auto first = listener.accept(datagram);
    if (first && first->kind == PathChallenge::Kind::challenge && listener.accept(datagram)) {
        std::abort(); // a replayed challenge
    }
    if (PathChallenge::destinationId(datagram).has_value() !=
        (size == PathChallenge::datagramSize && (data[0] == 1 || data[0] == 2))) {
        std::abort();
    }

    PathChallenge dialler(key, PathChallenge::Role::dialler, listenerId);
    PathChallenge receiver(key, PathChallenge::Role::listener, diallerId);
    std::set<std::uint64_t> answered;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        std::uint64_t sequence = static_cast<std::uint64_t>(data[at]) << 8 | data[at + 1];
        auto challenge = dialler.encode(PathChallenge::Kind::challenge, challengeData(sequence));
        if (receiver.accept(challenge) && !answered.insert(sequence).second) {
            std::abort();
        }
    }
    return 0;
}
