/*
 * Finds hosts through a rendezvous store and opens sealed tunnels to them. discoverHosts() fetches
 * every record and keeps the host ones. connect() builds a SecureTunnelClient from a record's
 * relay address, session token and public key, then starts it. Both hand back coroutines that own
 * what they use. connect() holds back any construction error until its result is awaited.
 */
#include "RelayCore/Rendezvous/RendezvousConnector.hpp"

#include <exception>
#include <limits>
#include <utility>

namespace RelayCore {

namespace {

using Shared::RendezvousRecord;

// The coroutines below own everything they need, so the caller's arguments may go away before
// they are awaited.
asio::awaitable<std::vector<RendezvousRecord>>
fetchHosts(std::shared_ptr<Shared::RendezvousStore> store) {
    auto records = co_await store->fetchAll();
    // Filtering after the fetch keeps the store's order among the records that remain.
    std::erase_if(records, [](const RendezvousRecord& record) {
        return record.role != RendezvousRecord::Role::host;
    });
    co_return records;
}

asio::awaitable<std::unique_ptr<SecureTunnelClient>>
startClient(std::unique_ptr<SecureTunnelClient> client, std::exception_ptr creationFailure) {
    // A failure caught in connect() is rethrown here, on the awaiting side, so the caller meets it
    // like any other await error.
    if (creationFailure) {
        std::rethrow_exception(creationFailure);
    }
    co_await client->start();
    co_return client;
}

std::unique_ptr<SecureTunnelClient> makeClient(const RendezvousRecord& record,
                                               const Shared::CryptoIdentity& identity) {
    // The port is checked against 0..65535 before narrowing to int. For example, 70000 or -1 is
    // refused as missingRelay rather than wrapped.
    constexpr std::int64_t highestPort = std::numeric_limits<std::uint16_t>::max();
    if (!record.relayHost || !record.relayPort || *record.relayPort < 0 ||
        *record.relayPort > highestPort) {
        throw RendezvousConnector::Failure(RendezvousConnector::Failure::Kind::missingRelay);
    }
    return std::make_unique<SecureTunnelClient>(*record.relayHost,
                                                static_cast<int>(*record.relayPort),
                                                record.sessionToken, identity, record.publicKeyRaw);
}

} // namespace

RendezvousConnector::Failure::Failure(Kind failureKind)
    : std::runtime_error("the rendezvous record names no relay host or port"), kind(failureKind) {
}

RendezvousConnector::RendezvousConnector(std::shared_ptr<Shared::RendezvousStore> store)
    : store_(std::move(store)) {
}

// store_ is copied into the coroutine, which keeps the store alive even if the connector is
// destroyed before the await.
asio::awaitable<std::vector<RendezvousRecord>> RendezvousConnector::discoverHosts() const {
    return fetchHosts(store_);
}

asio::awaitable<std::unique_ptr<SecureTunnelClient>>
RendezvousConnector::connect(const RendezvousRecord& record,
                             const Shared::CryptoIdentity& identity) const {
    // The client derives its session key now; its failures are delivered when awaited.
    std::unique_ptr<SecureTunnelClient> client;
    std::exception_ptr creationFailure;
    try {
        client = makeClient(record, identity);
    } catch (...) {
        creationFailure = std::current_exception();
    }
    // Only the built client and the captured failure go into the coroutine; the record is not read
    // after this call returns.
    return startClient(std::move(client), creationFailure);
}

} // namespace RelayCore
