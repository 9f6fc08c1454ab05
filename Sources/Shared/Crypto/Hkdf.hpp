#pragma once

#include "Platform/SecretBytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Shared {

// HKDF with SHA-256 (RFC 5869), extract then expand, giving outputLength bytes.
Platform::SecretBytes hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                 std::span<const std::uint8_t> salt,
                                 std::span<const std::uint8_t> info, std::size_t outputLength);

} // namespace Shared
