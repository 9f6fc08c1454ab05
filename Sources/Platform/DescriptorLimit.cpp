#include "Platform/DescriptorLimit.hpp"

#include <sys/resource.h>

namespace Platform {

std::size_t raiseDescriptorLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    // An unlimited hard limit still leaves the kernel's per-process maximum in force.
    constexpr rlim_t ceiling = 1 << 20;
    return static_cast<std::size_t>(
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > ceiling ? ceiling : limit.rlim_cur);
}

} // namespace Platform
