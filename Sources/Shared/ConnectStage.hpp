#pragma once

namespace Shared {

// Which of a client's connection attempts is under way.
enum class ConnectStage {
    directLAN,    // the first attempt, straight at the host's addresses
    relay,        // a later attempt with relays of its own choosing (or relays disabled)
    fallbackRelay // a later attempt that leaves the relays to the transport's defaults
};

} // namespace Shared
