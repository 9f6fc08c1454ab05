// What the datagram relay reads from a connection before the endpoint has proven its id: frames
// as they come, of which only a hello of bounded size is taken. Any input must be read or
// refused cleanly; a hello read back from its own encoding must keep its id and token; and a
// signature proves an id only for the challenge it was made for.
#include "P2P/Relay/RelayFrame.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

constexpr std::array<std::uint8_t, P2P::RelayFrame::challengeBytes> challenge{7, 7, 7};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span input(data, size);
    while (input.size() >= P2P::RelayFrame::headerBytes) {
        auto header = P2P::RelayFrame::decodeHeader(input.first<P2P::RelayFrame::headerBytes>(),
                                                    P2P::RelayFrame::maxHelloPayloadBytes);
        if (!header) {
            return 0; // the relay closes the connection
        }
        input = input.subspan(P2P::RelayFrame::headerBytes);
        if (header->second > input.size()) {
            return 0; // waits for the rest until its time is up
        }
        auto payload = input.first(header->second);
        input = input.subspan(header->second);
        if (header->first != P2P::RelayFrame::Type::hello) {
            continue;
        }
        auto hello = P2P::RelayHello::parse(payload);
        if (!hello) {
            continue;
        }
        if (hello->token.size() + P2P::EndpointId::size + P2P::RelayFrame::signatureBytes !=
            payload.size()) {
            std::abort();
        }
        hello->proves(challenge);
    }

    // A hello carrying this input's bytes as its token, made and read back.
    auto key = P2P::SecretKey::fromBytes(std::array<std::uint8_t, 32>{1});
    auto token = std::span(data, size).first(std::min(
        size, P2P::RelayFrame::maxHelloPayloadBytes - P2P::EndpointId::size -
                  P2P::RelayFrame::signatureBytes));
    auto frame = P2P::RelayHello::encode(
        key, challenge, {reinterpret_cast<const char*>(token.data()), token.size()});
    auto again = P2P::RelayHello::parse(std::span(frame).subspan(P2P::RelayFrame::headerBytes));
    if (!again || again->id != key.publicKey() ||
        !std::equal(again->token.begin(), again->token.end(), token.begin(), token.end()) ||
        !again->proves(challenge) || again->proves(std::array<std::uint8_t, 32>{8})) {
        std::abort();
    }
    return 0;
}
