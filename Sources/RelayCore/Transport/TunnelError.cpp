/*
 * Builds the two text forms of a tunnel error: the user-facing description, stored at construction
 * so what() can hand out a pointer that stays valid, and the case-with-payload form that failure
 * chunks use.
 */
#include "RelayCore/Transport/TunnelError.hpp"

#include "Shared/RemoteMessages/FailureText.hpp"

namespace RelayCore {

TunnelError::TunnelError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {
    description_ = errorDescription();
}

std::string TunnelError::errorDescription() const {
    switch (kind_) {
    case Kind::remote:
        return message_;
    case Kind::noResponse:
        return "no response";
    case Kind::notStarted:
        return "not started";
    }
    return {};
}

std::string textualDescription(const TunnelError& error) {
    switch (error.kind()) {
    case TunnelError::Kind::remote:
        // The message is quoted, so a remote error's payload stays apart from the bare case names.
        return "remote(" + Shared::quotedText(error.message()) + ")";
    case TunnelError::Kind::noResponse:
        return "noResponse";
    case TunnelError::Kind::notStarted:
        return "notStarted";
    }
    return {};
}

} // namespace RelayCore
