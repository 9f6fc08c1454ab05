#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// A 128-bit universally unique identifier; its text is 36 upper-case characters.
class Uuid {
public:
    using Octets = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // all zero
    constexpr explicit Uuid(const Octets& octets) : octets_(octets) {}

    // A random (version 4) identifier from the system's cryptographic random source.
    static Uuid random();
    // Takes upper- or lower-case hex in the 8-4-4-4-12 form; anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    std::string uuidString() const;
    constexpr const Octets& octets() const noexcept { return octets_; }

    constexpr auto operator<=>(const Uuid&) const = default;

private:
    Octets octets_{};
};

} // namespace Platform
