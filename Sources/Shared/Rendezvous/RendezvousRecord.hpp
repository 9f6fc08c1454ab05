#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/JsonCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Shared {

// What a device publishes so that others can reach it through a TCP relay.
struct RendezvousRecord {
    enum class Role { host, client };

    static std::string_view rawValue(Role role);
    // "host" or "client", exactly; any other text gives nothing.
    static std::optional<Role> roleFromRawValue(std::string_view rawValue);

    std::string deviceID;
    std::string deviceName;
    Role role = Role::host;
    Platform::Bytes publicKeyRaw; // raw Curve25519 public key
    std::string sessionToken;
    std::optional<std::string> relayHost;
    std::optional<std::int64_t> relayPort;

    const std::string& id() const { return deviceID; }
    bool operator==(const RendezvousRecord&) const = default;

    void encode(Platform::JsonObjectWriter& object) const;
    static RendezvousRecord decode(const Platform::JsonObjectReader& object);
};

} // namespace Shared
