#pragma once

#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace RelayCoreTests {

struct RelayedAnswer {
    std::vector<Shared::TunnelResponseChunk> chunks;
    bool cameThroughTheRelay = false; // the relay path carried the connection's packets
};

// A phone that can reach the host only through `relay`: the ticket's direct addresses are
// withheld, so the connection starts there (it may move to a direct path later). It asks for
// the model list and reads the answer to its end.
inline asio::awaitable<RelayedAnswer> listModelsThroughRelay(std::string ticket,
                                                             P2P::RelayConfig relay) {
    P2P::RelayMap relays;
    relays.insert(std::move(relay));
    P2P::EndpointOptions options;
    options.protocols = {RelayCore::IrohTransport::alpnText()};
    options.relayMode = P2P::RelayMode::custom(std::move(relays));
    auto phone = P2P::Endpoint::bind(std::move(options));
    co_await phone.online();

    auto host = P2P::EndpointTicket::parse(ticket).address().withDirectAddresses({});
    auto connection = co_await phone.connect(std::move(host), RelayCore::IrohTransport::alpnText());
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(std::string_view(R"({"type":"listModels"})"));
    co_await stream.send.finish();

    RelayedAnswer answer;
    Shared::FrameDecoder decoder;
    while (auto piece = co_await stream.recv.read(65'536)) {
        for (const auto& payload : decoder.push(*piece)) {
            answer.chunks.push_back(Platform::decodeJson<Shared::TunnelResponseChunk>(payload));
        }
    }
    auto paths = connection.pathSnapshots();
    answer.cameThroughTheRelay = std::any_of(paths.begin(), paths.end(), [](const auto& path) {
        return path.isRelay && path.stats.packetsReceived > 0;
    });
    connection.close();
    co_return answer;
}

} // namespace RelayCoreTests
