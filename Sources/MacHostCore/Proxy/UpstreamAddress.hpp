#pragma once

#include <asio/ip/address.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace MacHostCore {

// Where the model server listens, worked out once for every request of a proxy run.
struct UpstreamAddress {
    UpstreamAddress(std::string host, std::uint16_t port);

    std::string host;
    std::uint16_t port;
    // `host` read as an IP address, when it is one: connected to without a resolver.
    std::optional<asio::ip::address> address;
    // What the "Host" line of a request to the model server says: host, ":", port.
    std::string hostField;
};

} // namespace MacHostCore
