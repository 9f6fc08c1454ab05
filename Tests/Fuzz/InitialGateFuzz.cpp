// The first thing a stranger's datagram meets on the P2P port, when it names no connection:
// the gate that lets a handshake start only for a full-size Initial that decrypts. Any input
// must be judged cleanly; a Retry is a Retry packet no larger than what it answers; and under
// pressure (no place for unproven addresses) nothing but a Retry starts from a bare Initial.
#include "P2P/Quic/HandshakeGate.hpp"

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

namespace {

P2P::HandshakeLimits underPressure() {
    P2P::HandshakeLimits limits;
    limits.unprovenInAll = 0;
    limits.initialsPerSource = {1e9, 1e9};
    return limits;
}

void checkRetry(const P2P::HandshakeGate::Verdict& verdict, std::span<const std::uint8_t> datagram) {
    const auto* retry = std::get_if<P2P::HandshakeGate::RetryPacket>(&verdict);
    if (retry == nullptr || retry->empty()) {
        return;
    }
    ngtcp2_pkt_hd header;
    if (retry->size() > datagram.size() ||
        ngtcp2_pkt_decode_hd_long(&header, retry->data(), retry->size()) < 0 ||
        header.type != NGTCP2_PKT_RETRY) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static P2P::HandshakeGate open(P2P::HandshakeLimits{.initialsPerSource = {1e9, 1e9}});
    static P2P::HandshakeGate pressed(underPressure());
    std::span datagram(data, size);
    const asio::ip::udp::endpoint from(asio::ip::make_address("192.0.2.7"), 4433);

    // The places a started handshake takes are given back when the verdict goes.
    checkRetry(open.consider(datagram, from), datagram);
    auto verdict = pressed.consider(datagram, from);
    checkRetry(verdict, datagram);
    if (const auto* start = std::get_if<P2P::HandshakeGate::Start>(&verdict);
        start != nullptr && !start->originalDestination) {
        std::abort();
    }
    open.considerRelayed(datagram);
    return 0;
}
