#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace P2P {

// The secret a ticket hands to the peers its listener lets in. A dialler proves it holds it
// with a proof bound to one connection's TLS exporter, so a proof cannot be replayed elsewhere.
class AccessSecret {
public:
    static constexpr std::size_t size = 32;
    using Bytes = std::array<std::uint8_t, size>;
    using Proof = std::array<std::uint8_t, 32>;

    explicit AccessSecret(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const noexcept { return bytes_; }

    // HMAC-SHA256 over the connection's exporter value.
    Proof proofFor(std::span<const std::uint8_t> connectionBinding) const;

    // Compares in constant time.
    bool verifies(const Proof& proof, std::span<const std::uint8_t> connectionBinding) const;

    bool operator==(const AccessSecret&) const = default;

private:
    Bytes bytes_;
};

} // namespace P2P
