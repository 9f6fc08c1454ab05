#pragma once

#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Rendezvous/RendezvousStore.hpp"

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace RelayCore {

// Announces this device as a host that can be reached through a TCP relay.
class RendezvousPublisher {
public:
    explicit RendezvousPublisher(std::shared_ptr<Shared::RendezvousStore> store);

    // Publishes a host record with the identity's public key, the session token and the relay;
    // the store's error is passed on.
    asio::awaitable<void> publishHost(std::string deviceID, std::string deviceName,
                                      const Shared::CryptoIdentity& identity,
                                      std::string sessionToken, std::string relayHost,
                                      std::int64_t relayPort) const;

    const std::shared_ptr<Shared::RendezvousStore>& store() const { return store_; }

private:
    std::shared_ptr<Shared::RendezvousStore> store_;
};

} // namespace RelayCore
