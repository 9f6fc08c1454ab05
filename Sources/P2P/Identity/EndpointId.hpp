#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace P2P {

// The public Ed25519 key of an endpoint; its text form is 64 lower-case hex digits.
class EndpointId {
public:
    static constexpr std::size_t size = 32;
    using Bytes = std::array<std::uint8_t, size>;

    explicit EndpointId(const Bytes& publicKey) : bytes_(publicKey) {}

    // Throws TransportError(invalidKey) for anything but 64 hex digits.
    static EndpointId parse(std::string_view text);

    const Bytes& bytes() const noexcept { return bytes_; }
    std::string toString() const;
    // Whether `signature` is this key's Ed25519 signature of `message`.
    bool verifies(std::span<const std::uint8_t> message,
                  std::span<const std::uint8_t> signature) const;

    auto operator<=>(const EndpointId&) const = default;

private:
    Bytes bytes_;
};

} // namespace P2P
