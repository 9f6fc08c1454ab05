/*
 * Maps a peer's close onto a TransportError kind, tried in order: application codes first, then
 * TLS alerts carried as QUIC crypto errors, then a clean close, then any other transport error.
 */
#include "P2P/Quic/CloseError.hpp"

#include "P2P/Quic/ApplicationCodes.hpp"

#include <string>

namespace P2P {

namespace {

// QUIC carries a TLS alert as transport error 0x100 plus the alert number; alert 120 is TLS's
// no_application_protocol.
constexpr std::uint64_t cryptoErrorBase = 0x100;
constexpr std::uint64_t noApplicationProtocolAlert = 120;

std::string reasonText(const ngtcp2_connection_close_error& close) {
    // An empty reason adds nothing, so the message gets no dangling colon.
    if (close.reasonlen == 0) {
        return {};
    }
    return ": " + std::string(reinterpret_cast<const char*>(close.reason), close.reasonlen);
}

} // namespace

TransportError errorFromPeerClose(const ngtcp2_connection_close_error& close) {
    using Kind = TransportError::Kind;
    if (close.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
        if (close.error_code == ApplicationCodes::accessRefused) {
            return {Kind::accessRefused,
                    "the peer refused access: the ticket is not (or no longer) valid"};
        }
        return {Kind::connectionClosed, "the peer closed the connection" + reasonText(close)};
    }
    // Tested before the general alert range, which contains it: code 0x178 gives protocolMismatch,
    // while 0x128 gives handshakeFailed with "alert 40".
    if (close.error_code == cryptoErrorBase + noApplicationProtocolAlert) {
        return {Kind::protocolMismatch, "the peer does not speak the requested protocol"};
    }
    // 0x100 itself is excluded, so only alerts 1 to 255 count as a refused handshake.
    if (close.error_code > cryptoErrorBase && close.error_code <= cryptoErrorBase + 0xff) {
        return {Kind::handshakeFailed, "the peer refused the TLS handshake (alert " +
                                           std::to_string(close.error_code - cryptoErrorBase) +
                                           ")"};
    }
    if (close.error_code == NGTCP2_NO_ERROR) {
        return {Kind::connectionClosed, "the peer closed the connection" + reasonText(close)};
    }
    return {Kind::connectionLost, "the peer closed the connection with transport error " +
                                      std::to_string(close.error_code) + reasonText(close)};
}

} // namespace P2P
