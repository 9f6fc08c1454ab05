#include "RelayCore/Transport/TunnelError.hpp"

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

} // namespace RelayCore
