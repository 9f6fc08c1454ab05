#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "P2P/Relay/DatagramRelay.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace RelayCoreTests {

// A relay server of ours on 127.0.0.1, on ports of its own choosing.
class LoopbackRelay {
public:
    explicit LoopbackRelay(std::optional<std::string> accessToken = std::nullopt)
        : accessToken_(accessToken), server_([&] {
              P2P::DatagramRelayOptions options;
              options.listenAddresses = {{asio::ip::make_address("127.0.0.1"), 0}};
              options.quicPort = 0;
              options.accessToken = std::move(accessToken);
              return options;
          }()) {}

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server_.listenEndpoints().at(0).port());
    }
    // How a peer of the test reaches it.
    P2P::RelayConfig config() const {
        return {url(), server_.quicEndpoints().at(0).port(), accessToken_};
    }

private:
    std::optional<std::string> accessToken_;
    P2P::DatagramRelay server_;
};

// A relay that has stopped answering: its port takes connections and never says a word.
class SilentRelay {
public:
    SilentRelay() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }

private:
    asio::io_context context_; // never run: connections wait in the listen queue
    asio::ip::tcp::acceptor acceptor_;
};

} // namespace RelayCoreTests
