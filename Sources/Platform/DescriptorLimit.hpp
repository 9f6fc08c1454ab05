#pragma once

#include <cstdint>

namespace Platform {

// Raises the process's soft limit on open file descriptors to its hard limit, so that a server
// is bounded by its own connection caps rather than by the login default (often 1024), and
// returns the soft limit now in force. When the limit cannot be raised, the old one stays and is
// returned. Throws std::system_error when the limit cannot be read.
std::uint64_t raiseDescriptorLimit();

} // namespace Platform
