#pragma once

#include <asio.hpp>

#include <system_error>

namespace RelayCore {

// Closes a connection in both directions; errors (an already closed socket) are ignored.
inline void closeInBothDirections(asio::ip::tcp::socket& socket) {
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

} // namespace RelayCore
