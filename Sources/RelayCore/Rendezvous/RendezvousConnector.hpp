#pragma once

#include "RelayCore/SealedTunnel/SecureTunnelClient.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Rendezvous/RendezvousStore.hpp"

#include <asio.hpp>

#include <memory>
#include <stdexcept>
#include <vector>

namespace RelayCore {

// Lists the published hosts and opens a sealed tunnel to one of them through its relay.
class RendezvousConnector {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Kind {
            missingRelay, // the record names no relay host or no usable relay port
        };
        explicit Failure(Kind kind);
        Kind kind;
        bool operator==(const Failure& other) const { return kind == other.kind; }
    };

    explicit RendezvousConnector(std::shared_ptr<Shared::RendezvousStore> store);

    // The host records, in the store's order; the store's error is passed on.
    asio::awaitable<std::vector<Shared::RendezvousRecord>> discoverHosts() const;

    // A started tunnel client to the record's host, owned by the caller. Fails with
    // Failure::missingRelay before any network activity, with the key-agreement error for a
    // malformed public key, or with the client's start error.
    asio::awaitable<std::unique_ptr<SecureTunnelClient>>
    connect(const Shared::RendezvousRecord& record, const Shared::CryptoIdentity& identity) const;

    const std::shared_ptr<Shared::RendezvousStore>& store() const { return store_; }

private:
    std::shared_ptr<Shared::RendezvousStore> store_;
};

} // namespace RelayCore
