#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/QuicConnection.hpp"

#include <algorithm>

namespace P2P {

// The access proof: once TLS is done, the dialler sends HMAC(access secret, exporter) on
// its first unidirectional stream and finishes it; the listener checks it against its own
// access secret and answers with one byte on its own unidirectional stream. Only then is the
// connection handed to the listener's accept and the dialler's connect returns.

void QuicConnection::onHandshakeCompleted() {
    if (isClosed()) {
        return;
    }
    if (isServer_) {
        // The proof is due within the handshake's time, counted from the dialler's first
        // packet: a dialler that never proves anything holds its place no longer.
        proofDeadline_.emplace(executor_, started_ + handshakeTimeout_);
        proofDeadline_->async_wait([weak = weak_from_this()](const asio::error_code& error) {
            auto self = weak.lock();
            if (!error && self && !self->admitted_) {
                self->close(ApplicationCodes::accessRefused, "access refused",
                            TransportError(TransportError::Kind::accessRefused,
                                           "the dialler sent no access proof"));
            }
        });
        checkAccessProof();
        return;
    }
    sendAccessProof();
}

void QuicConnection::sendAccessProof() {
    std::int64_t id = -1;
    if (int result = ngtcp2_conn_open_uni_stream(conn_, &id, nullptr); result != 0) {
        handleError(result);
        return;
    }
    auto stream = std::make_shared<QuicStream>(id, executor_);
    // Without a secret an empty proof goes out, so the listener refuses at once.
    if (peerAccessSecret_) {
        auto binding = tls_->exportKeyingMaterial(std::string(ApplicationCodes::accessProofLabel),
                                                  AccessSecret::Proof{}.size());
        auto proof = peerAccessSecret_->proofFor(binding);
        stream->queue({proof.begin(), proof.end()});
    }
    stream->queueFinish();
    streams_.emplace(id, stream);
    scheduleWrite();
}

void QuicConnection::onControlData(std::int64_t, std::span<const std::uint8_t> bytes, bool fin) {
    if (controlFinished_) {
        return; // only the first control stream counts
    }
    // Anything longer than a proof is no proof; stop buffering there.
    auto room = AccessSecret::Proof{}.size() + 1 - controlBytes_.size();
    controlBytes_.insert(controlBytes_.end(), bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    controlFinished_ = fin;
    if (!fin) {
        return;
    }
    if (isServer_) {
        checkAccessProof();
    } else if (controlBytes_.size() == 1 && controlBytes_[0] == ApplicationCodes::admitted) {
        admitted_ = true;
        stateChanged_.notify();
    }
}

void QuicConnection::checkAccessProof() {
    if (!handshakeCompleted_ || !controlFinished_ || admitted_ || isClosed()) {
        return;
    }
    AccessSecret::Proof proof{};
    bool valid = controlBytes_.size() == proof.size();
    if (valid) {
        std::copy(controlBytes_.begin(), controlBytes_.end(), proof.begin());
        auto binding = tls_->exportKeyingMaterial(std::string(ApplicationCodes::accessProofLabel),
                                                  proof.size());
        valid = host_.accessSecret().verifies(proof, binding);
    }
    if (!valid) {
        close(ApplicationCodes::accessRefused, "access refused",
              TransportError(TransportError::Kind::accessRefused, "invalid access proof"));
        return;
    }
    admit();
}

void QuicConnection::admit() {
    std::int64_t id = -1;
    if (int result = ngtcp2_conn_open_uni_stream(conn_, &id, nullptr); result != 0) {
        handleError(result);
        return;
    }
    auto stream = std::make_shared<QuicStream>(id, executor_);
    stream->queue({ApplicationCodes::admitted});
    stream->queueFinish();
    streams_.emplace(id, stream);
    admitted_ = true;
    handshakePlaces_.release();
    if (proofDeadline_) {
        proofDeadline_->cancel();
    }
    scheduleWrite();
    host_.connectionAdmitted(shared_from_this());
}

asio::awaitable<void> QuicConnection::established() {
    auto self = shared_from_this();
    while (!admitted_) {
        if (closeError_) {
            throw *closeError_;
        }
        co_await stateChanged_.wait();
    }
}

} // namespace P2P
