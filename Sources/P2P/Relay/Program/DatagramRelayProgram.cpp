// zembly-relay: forwards QUIC datagrams between peer-to-peer endpoints that cannot reach
// each other directly, and tells each endpoint the address it is seen from.

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/Relay/DatagramRelay.hpp"
#include "P2P/TransportError.hpp"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <charconv>
#include <csignal>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

namespace {

// Printed for --help and after any error while parsing the arguments.
constexpr std::string_view usage = R"(Usage: zembly-relay [options]

Relays QUIC datagrams between peer-to-peer endpoints by endpoint id. Endpoints connect
over TCP (TLS when a certificate is given) and prove their id by signing a challenge.

Options:
  --listen ADDRESS:PORT     TCP address to accept endpoints on; may be repeated
                            (default [::]:80, or [::]:443 with a certificate)
  --quic-port PORT          UDP port for address discovery on each listen address
                            (default 7842)
  --access-token-file PATH  endpoints must present the token held in this file
  --certificate PATH        PEM certificate chain: serve TLS (https relay URLs)
  --private-key PATH        PEM private key of the certificate
  --help                    show this text
)";

// main prints the usage text after any exception from parsing, this one or not, such as a bad
// --listen address.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Only the first line counts; trailing carriage returns and spaces are dropped, so a file with
// Windows line endings yields the same token. Leading spaces are kept, and an empty result is
// rejected.
std::string readToken(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw UsageError("cannot read the access token file " + path);
    }
    std::string token;
    std::getline(file, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) {
        token.pop_back();
    }
    if (token.empty()) {
        throw UsageError("the access token file " + path + " is empty");
    }
    return token;
}

// Rejects an empty string, trailing characters ("80x") and values past 65535 ("70000"); 0 passes
// and picks a free port.
std::uint16_t parsePort(std::string_view text) {
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("not a port: " + std::string(text));
    }
    return port;
}

// Every option but --help takes the next argument as its value. --help stops parsing at once, so
// later arguments go unchecked. A repeated option keeps its last value, except --listen, whose
// addresses accumulate.
P2P::DatagramRelayOptions parseArguments(std::span<char*> arguments, bool& help) {
    P2P::DatagramRelayOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
            return options;
        }
        if (i + 1 >= arguments.size()) {
            throw UsageError("missing value after " + std::string(argument));
        }
        std::string value = arguments[++i];
        if (argument == "--listen") {
            // The parsed UDP address is rebuilt as a TCP endpoint with the same IP and port.
            auto address = P2P::parseSocketAddress(value);
            options.listenAddresses.emplace_back(address.address(), address.port());
        } else if (argument == "--quic-port") {
            options.quicPort = parsePort(value);
        } else if (argument == "--access-token-file") {
            // The token file is read during parsing, so an unreadable or empty file is a usage
            // error with exit status 2.
            options.accessToken = readToken(value);
        } else if (argument == "--certificate") {
            options.certificateFile = value;
        } else if (argument == "--private-key") {
            options.privateKeyFile = value;
        } else {
            throw UsageError("unknown option " + std::string(argument));
        }
    }
    if (options.certificateFile.has_value() != options.privateKeyFile.has_value()) {
        throw UsageError("--certificate and --private-key go together");
    }
    // With no --listen, all addresses on port 443 when a certificate is given and on port 80
    // otherwise.
    if (options.listenAddresses.empty()) {
        options.listenAddresses.emplace_back(asio::ip::address_v6::any(),
                                             options.certificateFile ? 443 : 80);
    }
    return options;
}

} // namespace

// Exits 2 on a usage error, 0 after --help, and 1 when the relay fails to start.
int main(int argc, char** argv) {
    bool help = false;
    P2P::DatagramRelayOptions options;
    try {
        options = parseArguments({argv, static_cast<std::size_t>(argc)}, help);
    } catch (const std::exception& error) {
        std::cerr << "zembly-relay: " << error.what() << "\n\n" << usage;
        return 2;
    }
    if (help) {
        std::cout << usage;
        return 0;
    }
    try {
        P2P::DatagramRelay server(std::move(options));
        for (const auto& address : server.listenEndpoints()) {
            std::cout << "zembly-relay: listening on tcp " << address << '\n';
        }
        for (const auto& address : server.quicEndpoints()) {
            std::cout << "zembly-relay: address discovery on udp " << address << '\n';
        }
        std::cout.flush();
        asio::io_context context;
        asio::signal_set signals(context, SIGINT, SIGTERM);
        // The signal wait is the context's only work, so run returns once SIGINT or SIGTERM
        // arrives.
        signals.async_wait([](const asio::error_code&, int) {});
        context.run();
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << "zembly-relay: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
