#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace RelayCore {

class RelayConnectionHandler;

// The table of connections that have announced a token and wait for their partner.
class RelayCoordinator {
public:
    // Takes the connection waiting under `token` out of the table and returns it; when none
    // waits, puts `handler` there and returns null.
    std::shared_ptr<RelayConnectionHandler>
    claimPartnerOrWait(const std::string& token,
                       const std::shared_ptr<RelayConnectionHandler>& handler);

    // Removes every entry that holds `handler`.
    void cancelIfWaiting(const RelayConnectionHandler& handler);

    std::size_t waitingCount() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::weak_ptr<RelayConnectionHandler>> waiting_;
};

} // namespace RelayCore
