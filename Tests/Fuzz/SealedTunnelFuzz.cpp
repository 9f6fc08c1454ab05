// Reads one stream as both ends of the sealed tunnel read theirs. The fuzzer's input becomes
// key frames (the accepted client's or another), boxes sealed under the session key around
// arbitrary text, damaged boxes, other frames and raw bytes, read in pieces whose sizes it also
// chooses. Neither reader may crash or throw. While the stream is made of frames, the host must
// serve exactly the requests sealed after the accepted key and end the connection exactly when
// another key comes first; the client must hand out exactly the chunks before the first frame
// that is not one, and fail exactly when there is such a frame.
#include "Platform/Bytes.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/SealedTunnel/TunnelClientReader.hpp"
#include "RelayCore/SealedTunnel/TunnelHostReader.hpp"
#include "Shared/Crypto/ChaCha20Poly1305.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"
#include "Shared/Crypto/SecureChannel.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using Shared::TunnelRequest;
using Shared::TunnelResponseChunk;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

const std::string sessionToken = "6B1D8F0A-27C4-4E55-9E61-0F3A9C2B7D14";

Shared::CryptoIdentity identityOf(std::uint8_t seed) {
    std::array<std::uint8_t, 32> key{};
    key.fill(seed);
    return Shared::CryptoIdentity(key);
}

const Shared::CryptoIdentity& hostIdentity() {
    static const auto identity = identityOf(1);
    return identity;
}

const Shared::CryptoIdentity& clientIdentity() {
    static const auto identity = identityOf(2);
    return identity;
}

const Shared::SecureChannel& sessionChannel() {
    static const Shared::SecureChannel channel(clientIdentity().sessionKey(
        hostIdentity().publicKeyRaw(), Platform::toBytes(sessionToken)));
    return channel;
}

struct Frame {
    Platform::Bytes payload;
    // The plaintext of a box sealed under the session key.
    std::optional<std::string> sealed;
};

// A stream of frames, or of raw bytes that need not cut into frames at all.
class Wire {
public:
    void append(Frame frame) {
        const auto bytes = Shared::FrameEncoder::encode(frame.payload);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        frames_.push_back(std::move(frame));
    }

    void appendRaw(const std::string& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        framed_ = false;
    }

    // A box sealed under the session key, with a nonce of its own so that a run can be
    // repeated.
    Frame sealed(std::string plaintext) {
        std::array<std::uint8_t, Shared::ChaCha20Poly1305::nonceSize> nonce{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&sealedCount_), sizeof sealedCount_,
                    nonce.begin());
        ++sealedCount_;
        auto box = Shared::ChaCha20Poly1305::seal(sessionChannel().key().bytes(), nonce,
                                                  Platform::toBytes(plaintext));
        return {std::move(box), std::move(plaintext)};
    }

    const Platform::Bytes& bytes() const { return bytes_; }
    // The frames in order; they make the whole stream only while framed().
    const std::vector<Frame>& frames() const { return frames_; }
    bool framed() const { return framed_; }

private:
    Platform::Bytes bytes_;
    std::vector<Frame> frames_;
    bool framed_ = true;
    std::uint64_t sealedCount_ = 0;
};

Wire wireFrom(FuzzedDataProvider& input) {
    Wire wire;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            wire.append(wire.sealed(input.ConsumeRandomLengthString()));
            break;
        case 1:
            wire.append({clientIdentity().publicKeyRaw(), std::nullopt});
            break;
        case 2:
            wire.append({hostIdentity().publicKeyRaw(), std::nullopt}); // a key not accepted
            break;
        case 3: {
            // A sealed box with one bit flipped where the input says.
            auto damaged = wire.sealed(input.ConsumeRandomLengthString());
            auto& box = damaged.payload;
            box[input.ConsumeIntegralInRange<std::size_t>(0, box.size() - 1)] ^=
                static_cast<std::uint8_t>(1U << input.ConsumeIntegralInRange(0, 7));
            damaged.sealed.reset();
            wire.append(std::move(damaged));
            break;
        }
        case 4:
            wire.append({Platform::toBytes(input.ConsumeRandomLengthString()), std::nullopt});
            break;
        default:
            wire.appendRaw(input.ConsumeRandomLengthString());
            break;
        }
    }
    return wire;
}

// Cuts the bytes into pieces as reads would, their sizes drawn from `seed`: about half of them
// small (up to 64 bytes, cutting inside frames and length fields), the others up to a whole read
// of 16 KiB (many frames at once).
template <typename Read>
void readInPieces(std::span<const std::uint8_t> bytes, std::uint32_t seed, Read read) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        seed = seed * 1664525U + 1013904223U;
        const std::size_t largest = (seed >> 31) != 0 ? 64 : 16 * 1024;
        const std::size_t piece =
            std::min<std::size_t>(bytes.size() - offset, 1 + (seed >> 8) % largest);
        read(bytes.subspan(offset, piece));
        offset += piece;
    }
}

// The message in a sealed frame, or none when it does not hold one.
template <typename Message>
std::optional<Message> messageIn(const Frame& frame) {
    if (!frame.sealed) {
        return std::nullopt;
    }
    try {
        return Platform::decodeJson<Message>(*frame.sealed);
    } catch (const Platform::DecodingError&) {
        return std::nullopt;
    }
}

struct HostSaw {
    std::vector<TunnelRequest> requests;
    bool endConnection = false;
    friend bool operator==(const HostSaw&, const HostSaw&) = default;
};

HostSaw hostShouldSee(const std::vector<Frame>& frames) {
    HostSaw expected;
    bool keyed = false;
    for (const auto& frame : frames) {
        if (!keyed) {
            if (frame.payload.size() != 32) {
                continue;
            }
            if (frame.payload != clientIdentity().publicKeyRaw()) {
                expected.endConnection = true;
                break;
            }
            keyed = true;
        } else if (auto request = messageIn<TunnelRequest>(frame)) {
            expected.requests.push_back(std::move(*request));
        }
    }
    return expected;
}

HostSaw readAsHost(const Wire& wire, std::uint32_t pieces) {
    RelayCore::TunnelHostReader reader(hostIdentity(), sessionToken,
                                       {clientIdentity().publicKeyRaw()});
    HostSaw seen;
    readInPieces(wire.bytes(), pieces, [&](std::span<const std::uint8_t> piece) {
        auto reading = reader.push(piece);
        // Once ended, nothing more is read.
        check(!seen.endConnection || (reading.endConnection && reading.requests.empty()));
        seen.endConnection = reading.endConnection;
        std::move(reading.requests.begin(), reading.requests.end(),
                  std::back_inserter(seen.requests));
    });
    return seen;
}

struct ClientSaw {
    std::vector<TunnelResponseChunk> chunks;
    bool failed = false;
    friend bool operator==(const ClientSaw&, const ClientSaw&) = default;
};

ClientSaw clientShouldSee(const std::vector<Frame>& frames) {
    ClientSaw expected;
    for (const auto& frame : frames) {
        auto chunk = messageIn<TunnelResponseChunk>(frame);
        if (!chunk) {
            expected.failed = true;
            break;
        }
        expected.chunks.push_back(std::move(*chunk));
    }
    return expected;
}

ClientSaw readAsClient(const Wire& wire, std::uint32_t pieces) {
    RelayCore::TunnelClientReader reader(sessionChannel());
    ClientSaw seen;
    readInPieces(wire.bytes(), pieces, [&](std::span<const std::uint8_t> piece) {
        auto reading = reader.push(piece);
        // Once failed, nothing more is read.
        check(!seen.failed || (reading.failure && reading.chunks.empty()));
        seen.failed = reading.failure != nullptr;
        std::move(reading.chunks.begin(), reading.chunks.end(), std::back_inserter(seen.chunks));
    });
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto pieces = input.ConsumeIntegral<std::uint32_t>();
    const Wire wire = wireFrom(input);
    const auto host = readAsHost(wire, pieces);
    const auto client = readAsClient(wire, pieces);
    if (wire.framed()) {
        check(host == hostShouldSee(wire.frames()));
        check(client == clientShouldSee(wire.frames()));
    }
    return 0;
}
