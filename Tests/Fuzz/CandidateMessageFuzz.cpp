// Candidate messages come through the relay from any endpoint that knows this one's id: any
// input must parse or be refused cleanly, never to more than the allowed number of addresses,
// and what parses must survive a round trip unchanged.
#include "P2P/Relay/CandidateMessage.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto candidates = P2P::CandidateMessage::parse(std::span(data, size));
    if (!candidates) {
        return 0;
    }
    if (candidates->size() > P2P::CandidateMessage::maxCandidates ||
        P2P::CandidateMessage::parse(P2P::CandidateMessage::encode(*candidates)) != candidates) {
        std::abort();
    }
    return 0;
}
