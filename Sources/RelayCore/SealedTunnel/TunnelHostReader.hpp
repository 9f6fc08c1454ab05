#pragma once

#include "Platform/Bytes.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/Crypto/SecureChannel.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace RelayCore {

// What the tunnel host reads from its relay connection: the client's public key, then sealed
// requests. Until a key has been taken every frame is tried as one: a frame that is not 32 bytes
// is skipped, a key the owner did not accept refuses the client. After the key, a frame that
// does not open or does not hold a request is dropped. Not synchronised.
class TunnelHostReader {
public:
    TunnelHostReader(Shared::CryptoIdentity identity, std::string sessionToken,
                     std::vector<Platform::Bytes> acceptedClientKeys);

    struct Reading {
        // The requests of the frames completed by this piece, in order.
        std::vector<Shared::TunnelRequest> requests;
        // The connection is to end: the client was refused, or announced a frame longer than any
        // allowed. Nothing more is read from it.
        bool endConnection = false;
    };

    // Takes the next piece of the connection's bytes.
    Reading push(std::span<const std::uint8_t> bytes);

    // The session's channel, once an accepted key has arrived; never replaced after.
    const std::optional<Shared::SecureChannel>& secureChannel() const { return secureChannel_; }

private:
    // False when the frame refuses the client.
    bool takeClientKey(const Platform::Bytes& frame);

    Shared::CryptoIdentity identity_;
    std::string sessionToken_;
    std::vector<Platform::Bytes> acceptedClientKeys_;
    Shared::FrameDecoder decoder_;
    std::optional<Shared::SecureChannel> secureChannel_;
    bool ended_ = false;
};

} // namespace RelayCore
