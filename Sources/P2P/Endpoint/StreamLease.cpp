#include "P2P/Endpoint/StreamLease.hpp"

#include <asio/post.hpp>

namespace P2P {

StreamLease::~StreamLease() {
    // The connection's lease goes with this task, after the release: a connection closing
    // because its last handle went finds the stream already released.
    auto executor = connection_->loop().get_executor();
    asio::post(executor, [connection = std::move(connection_), stream = std::move(stream_)] {
        connection->connection()->releaseStream(stream);
    });
}

} // namespace P2P
