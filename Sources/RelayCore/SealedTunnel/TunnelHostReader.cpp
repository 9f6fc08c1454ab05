/*
 * Turns the raw bytes of the host's relay connection into requests. Bytes go through the frame
 * decoder. Frames that arrive before a secure channel exists are offered to takeClientKey, and
 * later frames are opened as sealed requests. ended_ is set by an oversized frame or a refused
 * key, and from then on every push reports the end and reads nothing.
 */
#include "RelayCore/SealedTunnel/TunnelHostReader.hpp"

#include "RelayCore/SealedTunnel/TunnelWire.hpp"
#include "Shared/Crypto/CryptoError.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace RelayCore {
namespace {

constexpr std::size_t publicKeySize = 32;

} // namespace

TunnelHostReader::TunnelHostReader(Shared::CryptoIdentity identity, std::string sessionToken,
                                   std::vector<Platform::Bytes> acceptedClientKeys)
    : identity_(std::move(identity)), sessionToken_(std::move(sessionToken)),
      acceptedClientKeys_(std::move(acceptedClientKeys)) {
}

TunnelHostReader::Reading TunnelHostReader::push(std::span<const std::uint8_t> bytes) {
    Reading reading;
    if (ended_) {
        reading.endConnection = true;
        return reading;
    }
    std::vector<Platform::Bytes> frames;
    try {
        // When an oversized frame is announced, this throws and frames stays empty, so nothing
        // from this piece is handled.
        frames = decoder_.push(bytes);
    } catch (const Shared::FrameDecoder::PayloadTooLarge&) {
        ended_ = true;
    }
    for (const auto& frame : frames) {
        if (!secureChannel_) {
            // The break skips the rest of this piece's frames once the client is refused.
            if (!takeClientKey(frame)) {
                ended_ = true;
                break;
            }
            continue;
        }
        try {
            reading.requests.push_back(
                TunnelWire::openedMessage<Shared::TunnelRequest>(frame, *secureChannel_));
        } catch (const std::exception&) {
            // A box that does not open, or not a request: dropped without an answer.
        }
    }
    reading.endConnection = ended_;
    return reading;
}

bool TunnelHostReader::takeClientKey(const Platform::Bytes& frame) {
    if (frame.size() != publicKeySize) {
        return true; // not a key; the next frame is tried
    }
    // A 32-byte frame that does not match an accepted key byte for byte refuses the client.
    if (std::find(acceptedClientKeys_.begin(), acceptedClientKeys_.end(), frame) ==
        acceptedClientKeys_.end()) {
        return false;
    }
    try {
        // The channel key comes from this host's identity, the client's key and the session
        // token's bytes. Once it is set, later frames no longer come here.
        secureChannel_.emplace(identity_.sessionKey(frame, Platform::toBytes(sessionToken_)));
    } catch (const Shared::CryptoError&) {
        // Not a usable key; the next frame is tried.
    }
    return true;
}

} // namespace RelayCore
