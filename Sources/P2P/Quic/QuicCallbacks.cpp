/*
 * Connects ngtcp2 to QuicConnection: callbacks() builds the table, taking packet protection from
 * ngtcp2_crypto's ready callbacks and the rest from QuicCallbacks. Each callback recovers the
 * connection from the user data pointer and updates its connection ids, streams or path set. Work
 * that should run after ngtcp2 has returned is posted to the connection's executor, holding a
 * shared pointer so the connection outlives the wait. A callback reports failure by returning
 * NGTCP2_ERR_CALLBACK_FAILURE, and exceptions are caught first so that none crosses ngtcp2's C
 * code.
 */
#include "P2P/Quic/QuicConnection.hpp"

#include <asio/post.hpp>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <algorithm>

namespace P2P {

// ngtcp2's callbacks; each finds its connection through the user data pointer.
struct QuicCallbacks {
    // The cast relies on the user data given to ngtcp2 being the QuicConnection.
    static QuicConnection& self(void* userData) { return *static_cast<QuicConnection*>(userData); }

    // ngtcp2's random callback returns nothing, so there is no failure to report here.
    static void random(std::uint8_t* destination, std::size_t length, const ngtcp2_rand_ctx*) {
        gnutls_rnd(GNUTLS_RND_RANDOM, destination, length);
    }

    static int newConnectionId(ngtcp2_conn*, ngtcp2_cid* id, std::uint8_t* token,
                               std::size_t length, void* userData) {
        // The id comes from the nonce generator, the stateless reset token from the random
        // generator; either failing fails the ngtcp2 call that asked for an id.
        if (gnutls_rnd(GNUTLS_RND_NONCE, id->data, length) != 0 ||
            gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        id->datalen = length;
        // Registering lets the host route datagrams addressed to the new id to this connection.
        self(userData).registerId({id->data, id->datalen});
        return 0;
    }

    static int removeConnectionId(ngtcp2_conn*, const ngtcp2_cid* id, void* userData) {
        auto& connection = self(userData);
        // Copied into a vector to match the stored form; the id leaves both this connection's list
        // and the host's routing.
        std::vector<std::uint8_t> bytes(id->data, id->data + id->datalen);
        std::erase(connection.connectionIds_, bytes);
        connection.host_.forgetConnectionId(bytes);
        return 0;
    }

    static int handshakeCompleted(ngtcp2_conn*, void* userData) {
        auto& connection = self(userData);
        // protocolMissing_ keeps the reason for the failure for later reporting.
        if (!connection.tls_->selectedProtocol()) {
            // GnuTLS lets a server answer without a protocol; this transport does not.
            connection.protocolMissing_ = true;
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        connection.handshakeCompleted_ = true;
        // Now, so that the peer's first challenge finds the key: a dialler sends its own once
        // the listener confirmed the handshake, a listener at once.
        try {
            // startPathChecks and challengeAll may throw TransportError, which is turned into a
            // callback failure.
            connection.startPathChecks();
            if (connection.isServer_) {
                connection.paths_.challengeAll(PathSet::Clock::now());
            }
        } catch (const TransportError&) {
            return NGTCP2_ERR_CALLBACK_FAILURE; // no exporter, HMAC or random bytes
        }
        // onHandshakeCompleted runs after ngtcp2 has returned, and the shared pointer keeps the
        // connection alive until then.
        asio::post(connection.executor_,
                   [shared = connection.shared_from_this()] { shared->onHandshakeCompleted(); });
        return 0;
    }

    static int handshakeConfirmed(ngtcp2_conn*, void* userData) {
        try {
            self(userData).paths_.challengeAll(PathSet::Clock::now());
        } catch (const TransportError&) {
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        return 0;
    }

    static int receiveStreamData(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t streamId,
                                 std::uint64_t, const std::uint8_t* data, std::size_t length,
                                 void* userData, void*) {
        auto& connection = self(userData);
        bool fin = (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0;
        // Unidirectional data is credited back at once to both the stream and the connection, so
        // control messages never run out of flow-control window.
        if (!ngtcp2_is_bidi_stream(streamId)) {
            ngtcp2_conn_extend_max_stream_offset(conn, streamId, length);
            ngtcp2_conn_extend_max_offset(conn, length);
            connection.onControlData(streamId, {data, length}, fin);
            return 0;
        }
        // Data for a stream no longer in streams_ is dropped while still returning success.
        if (auto stream = connection.streamFor(streamId)) {
            stream->received({data, length}, fin);
        }
        return 0;
    }

    static int streamOpened(ngtcp2_conn*, std::int64_t streamId, void* userData) {
        auto& connection = self(userData);
        if (!ngtcp2_is_bidi_stream(streamId)) {
            return 0;
        }
        auto stream = std::make_shared<QuicStream>(streamId, connection.executor_);
        connection.streams_.emplace(streamId, stream);
        if (connection.pendingClose_) {
            // Nobody will accept it: refuse it once ngtcp2 has finished opening it.
            asio::post(connection.executor_, [shared = connection.shared_from_this(), streamId] {
                // By the time this runs the connection may have closed or the close may have been
                // withdrawn, so both are checked again.
                if (!shared->isClosed() && shared->pendingClose_) {
                    ngtcp2_conn_shutdown_stream(shared->conn_, streamId,
                                                shared->pendingClose_->code);
                    shared->scheduleWrite();
                }
            });
            return 0;
        }
        // Otherwise the stream waits in the queue for an accept.
        connection.incomingStreams_.push(stream);
        return 0;
    }

    static int acknowledged(ngtcp2_conn*, std::int64_t streamId, std::uint64_t offset,
                            std::uint64_t length, void* userData, void*) {
        if (auto stream = self(userData).streamFor(streamId)) {
            // Passes the end of the acknowledged range.
            stream->acknowledged(offset + length);
        }
        return 0;
    }

    // (A STOP_SENDING of the peer has no callback: ngtcp2 answers it with a reset of the
    // sending side, and the stream closes once that is acknowledged, failing its writers.
    // ngtcp2's stream_stop_sending is about this side's own.)
    static int streamClosed(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t streamId,
                            std::uint64_t, void* userData, void*) {
        auto& connection = self(userData);
        if (ngtcp2_is_bidi_stream(streamId) && !ngtcp2_conn_is_local_stream(conn, streamId)) {
            // The peer may open one more in its place: its streams are bounded in number at
            // once, not over the connection's life.
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
        }
        auto found = connection.streams_.find(streamId);
        if (found == connection.streams_.end()) {
            return 0;
        }
        auto stream = found->second;
        connection.streams_.erase(found);
        TransportError closed(TransportError::Kind::streamReset, "the stream was reset");
        // Receiving fails if the peer closed with an error code or the FIN never came; sending
        // fails unless a FIN was sent and all data acknowledged. A stream closed cleanly in both
        // directions fails neither.
        if ((flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) != 0 || !stream->finReceived()) {
            stream->failReceiving(closed);
        }
        if (!stream->allAcknowledged() || !stream->finSent()) {
            stream->failSending(closed);
        }
        // Waiters wake to see the new state; with one stream fewer, a pending close may now
        // finish.
        stream->changed().notify();
        connection.closeIfSent();
        return 0;
    }

    static int streamReset(ngtcp2_conn*, std::int64_t streamId, std::uint64_t, std::uint64_t,
                           void* userData, void*) {
        if (auto stream = self(userData).streamFor(streamId)) {
            stream->failReceiving(
                TransportError(TransportError::Kind::streamReset, "the peer reset the stream"));
        }
        return 0;
    }

    // The peer allows this side more streams: an open waiting for one goes on.
    static int moreStreamsAllowed(ngtcp2_conn*, std::uint64_t, void* userData) {
        self(userData).stateChanged_.notify();
        return 0;
    }

    static int streamCredit(ngtcp2_conn*, std::int64_t streamId, std::uint64_t, void* userData,
                            void*) {
        auto& connection = self(userData);
        if (auto stream = connection.streamFor(streamId)) {
            // The peer granted more stream credit: the stream is no longer blocked, and a write is
            // scheduled to send what was waiting.
            stream->setFlowBlocked(false);
            connection.scheduleWrite();
        }
        return 0;
    }
};

// A server needs the client-Initial receive callback; a client needs client_initial and Retry
// handling; the rest is common to both.
ngtcp2_callbacks QuicConnection::callbacks(bool isServer) {
    // Debian's ngtcp2 keeps its assertions: every callback it requires must be set.
    ngtcp2_callbacks table{};
    if (isServer) {
        table.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        table.client_initial = ngtcp2_crypto_client_initial_cb;
        table.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    table.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    table.encrypt = ngtcp2_crypto_encrypt_cb;
    table.decrypt = ngtcp2_crypto_decrypt_cb;
    table.hp_mask = ngtcp2_crypto_hp_mask_cb;
    table.update_key = ngtcp2_crypto_update_key_cb;
    table.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    table.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    table.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    table.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    table.rand = QuicCallbacks::random;
    table.get_new_connection_id = QuicCallbacks::newConnectionId;
    table.remove_connection_id = QuicCallbacks::removeConnectionId;
    table.handshake_completed = QuicCallbacks::handshakeCompleted;
    table.handshake_confirmed = QuicCallbacks::handshakeConfirmed;
    table.recv_stream_data = QuicCallbacks::receiveStreamData;
    table.stream_open = QuicCallbacks::streamOpened;
    table.acked_stream_data_offset = QuicCallbacks::acknowledged;
    table.stream_close = QuicCallbacks::streamClosed;
    table.stream_reset = QuicCallbacks::streamReset;
    table.extend_max_stream_data = QuicCallbacks::streamCredit;
    table.extend_max_local_streams_bidi = QuicCallbacks::moreStreamsAllowed;
    return table;
}

} // namespace P2P
