#include "Shared/Rendezvous/RendezvousRecord.hpp"

namespace Shared {

std::string_view RendezvousRecord::rawValue(Role role) {
    switch (role) {
    case Role::host:
        return "host";
    case Role::client:
        return "client";
    }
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

} // namespace Shared
