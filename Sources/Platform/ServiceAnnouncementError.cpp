/*
 * Builds a ServiceAnnouncementError's message from its kind and Avahi's own text for the error
 * code. The exception also keeps the kind and the raw code, so callers can tell the cases apart
 * without parsing the text.
 */
#include "Platform/ServiceAnnouncementError.hpp"

#include <avahi-common/error.h>

#include <string>

namespace Platform {
namespace {

std::string describe(ServiceAnnouncementError::Kind kind, int avahiError) {
    std::string cause = avahi_strerror(avahiError);
    switch (kind) {
    case ServiceAnnouncementError::Kind::daemonUnreachable:
        return "Avahi daemon unreachable (is avahi-daemon running on the system bus?): " + cause;
    case ServiceAnnouncementError::Kind::serviceRejected:
        return "Avahi rejected the service announcement: " + cause;
    case ServiceAnnouncementError::Kind::announcementFailed:
        return "Avahi service announcement failed: " + cause;
    }
    // Reached only for a value outside the three listed kinds, because each case above returns.
    return "Avahi error: " + cause;
}

} // namespace

ServiceAnnouncementError::ServiceAnnouncementError(Kind errorKind, int avahiErrorCode)
    : std::runtime_error(describe(errorKind, avahiErrorCode)), kind(errorKind),
      avahiError(avahiErrorCode) {
}

} // namespace Platform
