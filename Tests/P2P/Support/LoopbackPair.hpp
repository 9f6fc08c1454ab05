#pragma once

#include "P2P/Endpoint/Endpoint.hpp"
#include "Support/EventLoopThread.hpp"

#include <string>

// A listener and a dialler on loopback, and the ticket's address of the listener restricted
// to 127.0.0.1 so the tests stay on this machine.
inline constexpr const char* testProtocol = "zembly/test/1";

inline P2P::EndpointOptions loopbackOptions() {
    P2P::EndpointOptions options;
    options.protocols = {testProtocol};
    options.relayMode = P2P::RelayMode::disabled();
    options.handshakeTimeout = std::chrono::milliseconds(2000);
    return options;
}

inline P2P::EndpointAddress onLoopback(const P2P::EndpointAddress& address) {
    auto port = address.directAddresses.at(0).port();
    return address.withDirectAddresses({{asio::ip::make_address("127.0.0.1"), port}});
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}
