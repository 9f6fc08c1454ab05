#pragma once

#include "Shared/Rendezvous/RendezvousRecord.hpp"

#include <asio.hpp>

#include <vector>

namespace Shared {

// A place where devices publish their rendezvous records and read everyone's.
class RendezvousStore {
public:
    virtual ~RendezvousStore() = default;

    virtual asio::awaitable<void> publish(RendezvousRecord record) = 0;
    virtual asio::awaitable<std::vector<RendezvousRecord>> fetchAll() = 0;
};

} // namespace Shared
