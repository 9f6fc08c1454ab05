/*
 * Converts a rendezvous record's role to and from its text, and converts the record to and from
 * JSON. The role is written as "host" or "client". decode rejects any other role text with a
 * dataCorrupted error at "role". Relay host and port are optional both when writing and when
 * reading. The public key's JSON key is "publicKeyRaw".
 */
#include "Shared/Rendezvous/RendezvousRecord.hpp"

namespace Shared {

std::string_view RendezvousRecord::rawValue(Role role) {
    switch (role) {
    case Role::host:
        return "host";
    case Role::client:
        return "client";
    }
    // Both defined roles return above; this empty view is reached only for a value outside the
    // enum.
    return {};
}

std::optional<RendezvousRecord::Role>
RendezvousRecord::roleFromRawValue(std::string_view rawValue) {
    if (rawValue == "host") {
        return Role::host;
    }
    if (rawValue == "client") {
        return Role::client;
    }
    return std::nullopt;
}

void RendezvousRecord::encode(Platform::JsonObjectWriter& object) const {
    object.encode("deviceID", deviceID);
    object.encode("deviceName", deviceName);
    object.encode("role", std::string(rawValue(role)));
    object.encode("publicKeyRaw", publicKeyRaw);
    object.encode("sessionToken", sessionToken);
    object.encodeIfPresent("relayHost", relayHost);
    object.encodeIfPresent("relayPort", relayPort);
}

RendezvousRecord RendezvousRecord::decode(const Platform::JsonObjectReader& object) {
    // The default role host is always overwritten below. A role text that maps to nothing throws
    // before publicKeyRaw or any later key is read.
    RendezvousRecord record;
    record.deviceID = object.decode<std::string>("deviceID");
    record.deviceName = object.decode<std::string>("deviceName");
    const auto roleText = object.decode<std::string>("role");
    const auto role = roleFromRawValue(roleText);
    if (!role) {
        throw object.dataCorrupted("role",
                                   "Cannot initialize Role from invalid String value " + roleText);
    }
    record.role = *role;
    record.publicKeyRaw = object.decode<Platform::Bytes>("publicKeyRaw");
    record.sessionToken = object.decode<std::string>("sessionToken");
    record.relayHost = object.decodeIfPresent<std::string>("relayHost");
    record.relayPort = object.decodeIfPresent<std::int64_t>("relayPort");
    return record;
}

} // namespace Shared
