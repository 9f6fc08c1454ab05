#pragma once

#include "P2P/Identity/AccessSecret.hpp"
#include "P2P/Identity/EndpointId.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace P2P {

// The 32-byte Ed25519 secret of an endpoint. Everything else of the endpoint's identity
// (its id, its access secret) is derived from it.
class SecretKey {
public:
    static constexpr std::size_t size = 32;
    using Bytes = std::array<std::uint8_t, size>;
    using Signature = std::array<std::uint8_t, 64>;

    static SecretKey generate();
    // Throws TransportError(invalidKey) unless exactly 32 bytes are given.
    static SecretKey fromBytes(std::span<const std::uint8_t> bytes);

    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    const Bytes& bytes() const noexcept { return bytes_; }
    EndpointId publicKey() const;
    // A new secret key gives a new access secret, which is what retires earlier tickets.
    AccessSecret accessSecret() const;
    // An Ed25519 signature that EndpointId::verifies() checks against publicKey().
    Signature sign(std::span<const std::uint8_t> message) const;

private:
    explicit SecretKey(const Bytes& bytes) : bytes_(bytes) {}

    Bytes bytes_;
};

} // namespace P2P
