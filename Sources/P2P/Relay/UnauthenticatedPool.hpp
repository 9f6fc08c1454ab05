#pragma once

#include "P2P/Internal.hpp"
#include "Platform/ConnectionsPerSource.hpp"

#include <asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace P2P {

// The relay's connections that have not proven an endpoint id yet, capped in all and per
// source (an IPv4 address or an IPv6 /64). A source past its share is refused. At the cap in
// all, a newcomer takes the place of the oldest connection of the source that holds the most:
// idle connections cannot keep new endpoints out, and the sources that hold many are the ones
// that make room. Runs on the relay's thread.
class UnauthenticatedPool {
public:
    // Places are numbered in the order they were given.
    using Place = std::uint64_t;

    struct Admission {
        Place place;
        // The connection to close, whose place the newcomer took.
        std::optional<Place> evicted;
    };

    UnauthenticatedPool(std::size_t capInAll, std::size_t capPerSource)
        : capInAll_(capInAll), capPerSource_(capPerSource) {}

    // None when the source holds its share already (or nothing may be held at all).
    std::optional<Admission> admit(const asio::ip::address& source);
    // The connection authenticated or ended; a place no longer held is ignored.
    void leave(Place place);

private:
    using Source = Platform::ConnectionsPerSource::Source;

    std::optional<Place> oldestOfTheFullestSource() const;

    std::size_t capInAll_;
    std::size_t capPerSource_;
    Place next_ = 0;
    std::map<Place, Source> sources_;
    std::map<Source, std::set<Place>> bySource_;
};

} // namespace P2P
