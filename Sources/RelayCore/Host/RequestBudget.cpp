/*
 * Holds the shared byte counts behind RequestBudget: each connection's Account and the host-wide
 * State change together under the state's one mutex. A Charge grows step by step as a request's
 * bytes arrive. It gives them back on release or destruction. Closing an Account returns its whole
 * count at once, and its charges give back nothing after that.
 */
#include "RelayCore/Host/RequestBudget.hpp"

namespace RelayCore {

RequestBudget::RequestBudget(std::size_t hostBytes, std::size_t connectionBytes)
    : state_(std::make_shared<State>(hostBytes, connectionBytes)) {
}

std::shared_ptr<RequestBudget::Account> RequestBudget::openAccount() const {
    return std::make_shared<Account>(state_);
}

void RequestBudget::Account::close() {
    std::lock_guard lock(state_->mutex);
    if (!closed_) {
        closed_ = true;
        state_->used -= used_;
        used_ = 0;
    }
}

bool RequestBudget::Charge::grow(std::size_t bytes) {
    auto& account = *account_;
    auto& state = *account.state_;
    std::lock_guard lock(state.mutex);
    // The subtractions cannot wrap, because every grow checks the room left first. With
    // connectionBytes 32 MiB and used_ 30 MiB, a 3 MiB grow fails and a 2 MiB one succeeds.
    if (account.closed_ || bytes > state.connectionBytes - account.used_ ||
        bytes > state.hostBytes - state.used) {
        return false;
    }
    account.used_ += bytes;
    state.used += bytes;
    bytes_ += bytes;
    return true;
}

void RequestBudget::Charge::release() {
    if (bytes_ == 0) {
        return;
    }
    auto& account = *account_;
    auto& state = *account.state_;
    std::lock_guard lock(state.mutex);
    if (!account.closed_) {
        account.used_ -= bytes_;
        state.used -= bytes_;
    }
    bytes_ = 0;
}

} // namespace RelayCore
