#pragma once

#include "P2P/Quic/PacketPath.hpp"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace P2P {

// A path that keeps what is sent on it; without an address it stands for the relay.
class RecordingPath : public PacketPath {
public:
    using Datagram = std::vector<std::uint8_t>;

    RecordingPath(std::optional<asio::ip::udp::endpoint> address, std::vector<Datagram>& sent)
        : address_(address), sent_(sent) {}

    void send(std::span<const std::uint8_t> datagram) override {
        sent_.emplace_back(datagram.begin(), datagram.end());
    }
    bool isRelay() const override { return !address_; }
    std::string remoteAddressText() const override { return address_ ? "direct" : "relay"; }
    std::optional<asio::ip::udp::endpoint> directAddress() const override { return address_; }

private:
    std::optional<asio::ip::udp::endpoint> address_;
    std::vector<Datagram>& sent_;
};

} // namespace P2P
