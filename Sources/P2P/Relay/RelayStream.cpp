/*
 * Implements a relay connection's byte stream over either a plain TCP socket or a TLS stream that
 * wraps one, and each operation branches on which of the two is engaged. Reading is framed:
 * readFrame reads a fixed-size header, lets RelayFrame decode and bound it, then reads exactly the
 * payload it announces. Read and write failures, end of stream and malformed headers all surface
 * as TransportError(connectionLost), with messages prefixed "relay connection: ". The handshakes
 * do nothing on plain TCP.
 */
#include "P2P/Relay/RelayStream.hpp"

#include "P2P/TransportError.hpp"

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/host_name_verification.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>

namespace P2P {

namespace {

// Every stream failure goes through here, so callers branch on the single kind connectionLost.
TransportError lost(const std::string& what) {
    return TransportError(TransportError::Kind::connectionLost, "relay connection: " + what);
}

} // namespace

// The constructors engage exactly one of tls_ and plain_; under TLS the TCP socket is the stream's
// next layer.
asio::ip::tcp::socket& RelayStream::socket() {
    return tls_ ? tls_->next_layer() : *plain_;
}

const asio::ip::tcp::socket& RelayStream::socket() const {
    return tls_ ? tls_->next_layer() : *plain_;
}

asio::awaitable<void> RelayStream::handshakeAsServer() {
    if (tls_) {
        co_await tls_->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    }
}

asio::awaitable<void> RelayStream::handshakeAsClient(const std::string& hostName) {
    if (!tls_) {
        co_return;
    }
    // SSL_set_tlsext_host_name, spelled out: the macro casts in the old style. A server name
    // is a DNS name; an IP address is never sent as one.
    asio::error_code notAnAddress;
    asio::ip::make_address(hostName, notAnAddress);
    if (notAnAddress &&
        SSL_ctrl(tls_->native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(hostName.c_str())) != 1) {
        throw lost("cannot set the TLS server name");
    }
    // Verification is set after the server name and before the handshake; a rejected certificate
    // makes async_handshake throw Asio's system_error, not a TransportError.
    tls_->set_verify_mode(asio::ssl::verify_peer);
    tls_->set_verify_callback(asio::ssl::host_name_verification(hostName));
    co_await tls_->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

// async_read completes only when the whole span is filled or an error occurs; redirect_error
// captures that error so it is converted instead of thrown raw.
asio::awaitable<void> RelayStream::readExactly(std::span<std::uint8_t> into) {
    asio::error_code error;
    auto buffer = asio::buffer(into.data(), into.size());
    if (tls_) {
        co_await asio::async_read(*tls_, buffer, asio::redirect_error(asio::use_awaitable, error));
    } else {
        co_await asio::async_read(*plain_, buffer,
                                  asio::redirect_error(asio::use_awaitable, error));
    }
    if (error) {
        throw lost(error == asio::error::eof ? "closed by the peer" : error.message());
    }
}

asio::awaitable<RelayFrame> RelayStream::readFrame(std::size_t maxPayload) {
    std::array<std::uint8_t, RelayFrame::headerBytes> header{};
    co_await readExactly(header);
    // decodeHeader yields the frame's type and payload length, or nothing; the payload buffer is
    // sized from that length, so the maxPayload check bounds the allocation.
    auto decoded = RelayFrame::decodeHeader(header, maxPayload);
    if (!decoded) {
        throw lost("malformed frame");
    }
    RelayFrame frame{decoded->first, std::vector<std::uint8_t>(decoded->second)};
    // A zero-length payload reads nothing and returns at once.
    co_await readExactly(frame.payload);
    co_return frame;
}

asio::awaitable<void> RelayStream::write(std::span<const std::uint8_t> bytes) {
    asio::error_code error;
    auto buffer = asio::buffer(bytes.data(), bytes.size());
    if (tls_) {
        co_await asio::async_write(*tls_, buffer, asio::redirect_error(asio::use_awaitable, error));
    } else {
        co_await asio::async_write(*plain_, buffer,
                                   asio::redirect_error(asio::use_awaitable, error));
    }
    if (error) {
        throw lost(error.message());
    }
}

std::optional<asio::ip::tcp::endpoint> RelayStream::remoteEndpoint() const {
    asio::error_code error;
    // Taking the error code means a closed or unconnected socket yields none instead of throwing.
    auto endpoint = socket().remote_endpoint(error);
    if (error) {
        return std::nullopt;
    }
    return endpoint;
}

void RelayStream::close() {
    asio::error_code ignored;
    // Errors are ignored so that close works on a socket already closed or never connected; under
    // TLS no TLS shutdown is sent, only the TCP socket below is shut down.
    socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

} // namespace P2P
