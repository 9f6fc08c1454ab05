#pragma once

#include <stdexcept>

namespace Platform {

// Failure of a DNS-SD announcement through the Avahi daemon.
class ServiceAnnouncementError : public std::runtime_error {
public:
    enum class Kind {
        daemonUnreachable,  // no D-Bus system bus or no avahi-daemon on it
        serviceRejected,    // the daemon refused the service (bad name or type, bad state)
        announcementFailed, // the daemon or the registration failed before it was established
    };

    ServiceAnnouncementError(Kind errorKind, int avahiErrorCode);

    Kind kind;
    int avahiError; // an AVAHI_ERR_* code
};

} // namespace Platform
