// zembly-tcp-relay: runs the token-matched TCP relay on the given host and port.

#include "Platform/DescriptorLimit.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"

#include <asio.hpp>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view usage =
    "Usage: zembly-tcp-relay HOST PORT\n"
    "\n"
    "Relays TCP connections in pairs: two connections that first send the same token frame\n"
    "(a 4-byte big-endian length, then the token) are joined, and every later byte one sends\n"
    "reaches the other unchanged. Runs until interrupted.\n"
    "\n"
    "  HOST    address or host name to listen on, for example 0.0.0.0\n"
    "  PORT    TCP port to listen on (0 lets the system choose)\n"
    "  --help  show this text\n";

// Descriptors the relay keeps for itself, beyond those of its connections.
constexpr std::size_t ownDescriptors = 32;

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

asio::awaitable<void> serve(RelayCore::RelayServer& server, std::string_view host) {
    co_await server.start();
    std::cout << "zembly-tcp-relay listening on " << host << ':' << server.port() << std::endl;
    auto executor = co_await asio::this_coro::executor;
    asio::signal_set signals(executor, SIGINT, SIGTERM);
    co_await signals.async_wait(asio::use_awaitable);
    co_await server.stop();
}

} // namespace

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--help" || std::string_view(argv[index]) == "-h") {
            std::cout << usage;
            return 0;
        }
    }
    if (argc != 3) {
        std::cerr << usage;
        return 2;
    }
    const std::string_view host = argv[1];
    const auto port = parsePort(argv[2]);
    if (!port) {
        std::cerr << "zembly-tcp-relay: invalid port '" << argv[2] << "'\n";
        return 2;
    }

    // Connections may take every descriptor but those the relay keeps for itself (listener,
    // event loop, signals, standard streams), so that it refuses them cleanly rather than
    // failing to accept; unpaired ones may take half, the other half is left to pairs and to
    // the partners that arrive to complete them.
    RelayCore::RelayLimits limits;
    const auto descriptors = Platform::raiseDescriptorLimit();
    limits.maxConnections =
        std::min(limits.maxConnections, descriptors - std::min(descriptors, ownDescriptors));
    limits.maxUnpairedConnections =
        std::min(limits.maxUnpairedConnections, limits.maxConnections / 2);

    asio::io_context context;
    RelayCore::RelayServer server{std::string(host), *port, {}, limits};
    int status = 0;
    asio::co_spawn(context, serve(server, host), [&](std::exception_ptr failure) {
        if (!failure) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            std::cerr << "zembly-tcp-relay: cannot listen on " << host << ':' << *port << ": "
                      << error.what() << '\n';
        }
        status = 1;
    });
    context.run();
    return status;
}
