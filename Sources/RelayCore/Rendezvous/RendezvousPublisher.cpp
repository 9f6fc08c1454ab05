/*
 * Builds a host rendezvous record from the device's ID and name, the identity's raw public key, a
 * session token and a relay endpoint, and passes it to the shared store. The record and a copy of
 * the store pointer are moved into a free coroutine. publishHost itself only assembles the record
 * and returns that coroutine, which does not run until it is awaited.
 */
#include "RelayCore/Rendezvous/RendezvousPublisher.hpp"

#include <utility>

namespace RelayCore {

namespace {

// Owns everything it needs, so the caller's arguments may go away before it is awaited.
asio::awaitable<void> publish(std::shared_ptr<Shared::RendezvousStore> store,
                              Shared::RendezvousRecord record) {
    co_await store->publish(std::move(record));
}

} // namespace

RendezvousPublisher::RendezvousPublisher(std::shared_ptr<Shared::RendezvousStore> store)
    : store_(std::move(store)) {
}

asio::awaitable<void> RendezvousPublisher::publishHost(std::string deviceID, std::string deviceName,
                                                       const Shared::CryptoIdentity& identity,
                                                       std::string sessionToken,
                                                       std::string relayHost,
                                                       std::int64_t relayPort) const {
    Shared::RendezvousRecord record{std::move(deviceID),
                                    std::move(deviceName),
                                    Shared::RendezvousRecord::Role::host,
                                    identity.publicKeyRaw(),
                                    std::move(sessionToken),
                                    std::move(relayHost),
                                    relayPort};
    // publishHost is not a coroutine itself. Because the helper owns the record and its own store
    // reference, the caller's strings and this publisher may go away before the result is awaited.
    return publish(store_, std::move(record));
}

} // namespace RelayCore
