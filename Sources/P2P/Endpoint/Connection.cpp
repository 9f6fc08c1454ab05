/*
 * Wraps one shared ConnectionLease in the Incoming, Connecting and Connection handles. Every call
 * on the QuicConnection is sent to the lease's loop through Platform::runOn, Platform::waitOn or a
 * post. Accepting a stream instead waits on the caller's own executor through takeOnArrival. Each
 * opened or accepted stream gets its own StreamLease, which holds this lease, so the connection
 * stays while any stream half exists. Incoming::accept only checks that the connection is still
 * open; Connecting::complete then reads the peer's id and protocol.
 */
#include "P2P/Endpoint/Connection.hpp"

#include "P2P/Endpoint/ArrivalWait.hpp"
#include "P2P/Endpoint/ConnectionLease.hpp"
#include "P2P/Endpoint/StreamLease.hpp"
#include "P2P/Quic/ApplicationCodes.hpp"
#include "Platform/RunOn.hpp"

namespace P2P {

namespace {

// Fails when the connection has ended in the meantime.
asio::awaitable<void> checkOpen(std::shared_ptr<QuicConnection> connection) {
    // Throws the error the connection ended with, so every later call fails the same way the
    // connection did.
    if (connection->closeError()) {
        throw *connection->closeError();
    }
    co_return;
}

struct ConnectionFacts {
    EndpointId::Bytes remoteId{};
    std::string protocol;
};

// Fails when the connection has ended; otherwise tells who is on the other side.
asio::awaitable<ConnectionFacts> factsOf(std::shared_ptr<QuicConnection> connection) {
    co_await checkOpen(connection);
    // A connection that reports no remote id or no protocol yields a default-constructed id and an
    // empty string here rather than failing.
    co_return ConnectionFacts{
        connection->remoteId().value_or(EndpointId(EndpointId::Bytes{})).bytes(),
        connection->protocol().value_or(std::string())};
}

} // namespace

asio::awaitable<Connection> Connection::make(std::shared_ptr<ConnectionLease> lease) {
    // The facts are read on the connection's loop; the Connection is built after the caller
    // resumes on its own executor.
    auto facts = co_await Platform::runOn(lease->loop(), factsOf(lease->connection()));
    co_return Connection(std::move(lease), EndpointId(facts.remoteId), std::move(facts.protocol));
}

BiStream Connection::halvesOf(std::shared_ptr<QuicStream> stream) const {
    // Both halves share this one lease, and it holds lease_, so the connection outlives every copy
    // of either half.
    auto shared = std::make_shared<StreamLease>(lease_, std::move(stream));
    return BiStream{SendStream(shared), RecvStream(shared)};
}

asio::awaitable<BiStream> Connection::openBi() {
    co_return halvesOf(
        co_await Platform::runOn(lease_->loop(), lease_->connection()->openBidirectional()));
}

asio::awaitable<BiStream> Connection::openBiWithRequest(std::string_view request) {
    // The request is copied into a vector before the hop, because the view's bytes need not live
    // until the coroutine runs on the loop.
    co_return halvesOf(co_await Platform::runOn(
        lease_->loop(),
        [](std::shared_ptr<QuicConnection> connection,
           std::vector<std::uint8_t> bytes) -> asio::awaitable<std::shared_ptr<QuicStream>> {
            auto stream = co_await connection->openBidirectional();
            stream->outbox().finish(std::move(bytes));
            // The finished request is flushed here on the loop, before the stream is handed back,
            // so it leaves without a second trip.
            connection->flushOutbox(stream);
            co_return stream;
        }(lease_->connection(), std::vector<std::uint8_t>(request.begin(), request.end()))));
}

asio::awaitable<BiStream> Connection::acceptBi() {
    // The reference stays valid while lease_ holds the connection; taking runs on the caller's
    // executor, not the loop.
    auto& incoming = lease_->connection()->incomingStreams();
    co_return halvesOf(co_await takeOnArrival(incoming, [&incoming] { return incoming.take(); }));
}

std::vector<PathSnapshot> Connection::pathSnapshots() const {
    // Blocks the calling thread until the loop has produced the snapshots.
    return Platform::waitOn(lease_->loop(), [connection = lease_->connection()] {
        return connection->pathSnapshots();
    });
}

void Connection::close() {
    // Returns at once; the captured shared pointer keeps the connection alive until the posted
    // close runs.
    asio::post(lease_->loop().get_executor(), [connection = lease_->connection()] {
        connection->close(
            ApplicationCodes::closed, "closed",
            TransportError(TransportError::Kind::connectionClosed, "the connection was closed"));
    });
}

asio::awaitable<Connecting> Incoming::accept() {
    co_await Platform::runOn(lease_->loop(), checkOpen(lease_->connection()));
    co_return Connecting(lease_);
}

asio::awaitable<Connection> Connecting::complete() {
    // Not a coroutine: it hands back make's awaitable, which holds its own copy of the lease, so
    // this Connecting may go away first.
    return Connection::make(lease_);
}

} // namespace P2P
