/*
 * Works out once the model server's host, its IP form and its Host field text.
 */
#include "MacHostCore/Proxy/UpstreamAddress.hpp"

#include <utility>

namespace MacHostCore {

namespace {

std::optional<asio::ip::address> ipAddress(const std::string& host) {
    asio::error_code notAnAddress;
    const auto address = asio::ip::make_address(host, notAnAddress);
    return notAnAddress ? std::nullopt : std::optional(address);
}

} // namespace

UpstreamAddress::UpstreamAddress(std::string modelServerHost, std::uint16_t modelServerPort)
    : host(std::move(modelServerHost)), port(modelServerPort), address(ipAddress(host)),
      hostField(host + ":" + std::to_string(port)) {
}

} // namespace MacHostCore
