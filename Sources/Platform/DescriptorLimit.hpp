#pragma once

#include <cstddef>

namespace Platform {

// Raises this process's soft limit on open file descriptors to its hard limit (a server that
// holds one or two descriptors per client needs more than the usual 1024) and returns the soft
// limit now in force. Never throws: when the limit cannot be read or raised, the one in force is
// returned (or 1024 when even that cannot be read).
std::size_t raiseDescriptorLimit() noexcept;

} // namespace Platform
