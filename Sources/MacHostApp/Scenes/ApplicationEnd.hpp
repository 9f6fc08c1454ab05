#pragma once

#include <chrono>

namespace MacHostApp {

class HostController;

namespace ApplicationEnd {

// How long the end of the application waits for sharing to stop: within a second of "Quit
// Zembly" or a signal, the process has gone.
inline constexpr std::chrono::milliseconds stopLimit{800};

// Shuts the controller down (the phones are told, the proxy stops) and runs the event loop
// until it has, at most `limit`. True when it finished in time.
bool stopSharing(HostController& controller, std::chrono::milliseconds limit = stopLimit);

} // namespace ApplicationEnd
} // namespace MacHostApp
