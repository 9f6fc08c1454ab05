#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/QuicConnection.hpp"

namespace P2P {

std::shared_ptr<QuicStream> QuicConnection::streamFor(std::int64_t id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second;
}

void QuicConnection::consumed(std::int64_t streamId, std::uint64_t bytes) {
    if (bytes == 0 || isClosed()) {
        return;
    }
    if (streams_.contains(streamId)) {
        ngtcp2_conn_extend_max_stream_offset(conn_, streamId, bytes);
    }
    ngtcp2_conn_extend_max_offset(conn_, bytes);
    scheduleWrite();
}

asio::awaitable<std::shared_ptr<QuicStream>> QuicConnection::openBidirectional() {
    auto self = shared_from_this();
    for (;;) {
        if (closeError_) {
            throw *closeError_;
        }
        std::int64_t id = -1;
        const int result = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
        if (result == 0) {
            auto stream = std::make_shared<QuicStream>(id, executor_);
            streams_.emplace(id, stream);
            co_return stream;
        }
        if (result != NGTCP2_ERR_STREAM_ID_BLOCKED) {
            throw TransportError(TransportError::Kind::connectionLost,
                                 std::string("cannot open a stream: ") + ngtcp2_strerror(result));
        }
        // As many of this side's streams are open as the peer allows: one of them has to end.
        co_await stateChanged_.wait();
    }
}

void QuicConnection::dropUnread(QuicStream& stream) {
    // The connection's window would otherwise stay short by what is dropped here, and by
    // what readers took and were not credited for yet.
    consumed(stream.id(), stream.inbox().takeCredit() + stream.inbox().discard());
}

void QuicConnection::stopReading(const std::shared_ptr<QuicStream>& stream, std::uint64_t code) {
    if (isClosed() || !streams_.contains(stream->id())) {
        return;
    }
    dropUnread(*stream);
    ngtcp2_conn_shutdown_stream_read(conn_, stream->id(), code);
    stream->failReceiving(TransportError(TransportError::Kind::streamReset,
                                         "reading the stream was stopped"));
    scheduleWrite();
}

void QuicConnection::releaseStream(const std::shared_ptr<QuicStream>& stream) {
    if (isClosed() || !streams_.contains(stream->id())) {
        return;
    }
    // What the writers handed over (a finish among it) still goes out.
    queueFromOutbox(*stream);
    const auto code = ApplicationCodes::streamAbandoned;
    if (!stream->finQueued() && !stream->sendError()) {
        ngtcp2_conn_shutdown_stream_write(conn_, stream->id(), code);
    }
    dropUnread(*stream);
    if (!stream->finReceived() && !stream->receiveError()) {
        ngtcp2_conn_shutdown_stream_read(conn_, stream->id(), code);
    }
    scheduleWrite();
}

bool QuicConnection::queueFromOutbox(QuicStream& stream) {
    auto taken = stream.outbox().take();
    if (isClosed() || stream.sendError()) {
        return false; // the writers learn of the failure from the outbox
    }
    for (auto& chunk : taken.chunks) {
        stream.queue(std::move(chunk));
    }
    if (taken.finish) {
        stream.queueFinish();
    }
    return true;
}

void QuicConnection::flushOutbox(const std::shared_ptr<QuicStream>& stream) {
    if (queueFromOutbox(*stream)) {
        // At once: a close the writer asks for after its last write is posted behind this.
        write();
    }
}

asio::awaitable<void> QuicConnection::waitForRoom(std::shared_ptr<QuicStream> stream) {
    auto self = shared_from_this();
    flushOutbox(stream);
    while (!stream->sendError() &&
           stream->unacknowledgedBytes() > stream->outbox().highWaterMark()) {
        co_await stream->changed().wait();
    }
    if (stream->sendError()) {
        throw *stream->sendError();
    }
}

void QuicConnection::returnCredit(const std::shared_ptr<QuicStream>& stream) {
    consumed(stream->id(), stream->inbox().takeCredit());
}

} // namespace P2P
