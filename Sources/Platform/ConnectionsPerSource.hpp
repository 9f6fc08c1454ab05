#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/address_v6.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace Platform {

// Counts a server's connections of one kind (not yet authenticated, not yet paired, ...) in all
// and per source address, and refuses one more beyond either cap, so that one source cannot take
// every place and lock the others out. An IPv6 source is counted by its /64 network: a host or
// site is given a whole /64 and may use any address in it. Safe to use from any thread.
class ConnectionsPerSource {
    struct Counts;

public:
    // One connection's place; given back when it is destroyed or released.
    class Place {
    public:
        Place(Place&& other) noexcept = default;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place();

        // Gives the place back now; a released place does nothing more.
        void release() noexcept;

    private:
        friend class ConnectionsPerSource;
        Place(std::shared_ptr<Counts> counts, asio::ip::address_v6::bytes_type source);

        std::shared_ptr<Counts> counts_;
        asio::ip::address_v6::bytes_type source_;
    };

    ConnectionsPerSource(std::size_t capInAll, std::size_t capPerSource);

    // The source an address counts as: IPv4 sources (plain or mapped) by their address, IPv6
    // sources by their /64 network.
    using Source = asio::ip::address_v6::bytes_type;
    static Source sourceOf(const asio::ip::address& address);

    // A place for one more connection from `source`, or none when the source or everyone together
    // holds as many as allowed.
    std::optional<Place> tryTake(const asio::ip::address& source);

    std::size_t total() const;

private:
    std::shared_ptr<Counts> counts_;
};

} // namespace Platform
