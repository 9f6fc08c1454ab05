/*
 * When the last handle goes, the connection is handed to loop 0 and asked to close with the
 * "closed" code once what was sent is done, waiting at most five seconds.
 */
#include "P2P/Endpoint/ConnectionLease.hpp"

#include "P2P/Quic/ApplicationCodes.hpp"

#include <asio/post.hpp>

namespace P2P {

ConnectionLease::~ConnectionLease() {
    asio::post(loop_->loop(0).get_executor(), [connection = std::move(connection_)] {
        connection->closeWhenSent(
            ApplicationCodes::closed, "closed",
            TransportError(TransportError::Kind::connectionClosed, "the connection was closed"),
            std::chrono::seconds(5));
    });
}

} // namespace P2P
