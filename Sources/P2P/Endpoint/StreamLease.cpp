#include "P2P/Endpoint/StreamLease.hpp"

#include <asio/post.hpp>

namespace P2P {

StreamLease::~StreamLease() {
    asio::post(connection_->loop().get_executor(),
               [connection = connection_->connection(), stream = std::move(stream_)] {
                   connection->releaseStream(stream);
               });
    // The connection's lease goes here, on this thread, not on the loop it may be the last
    // owner of; if its close follows, it is posted behind the release.
}

} // namespace P2P
