// Runs the authenticating proxy in front of the local model server until SIGINT or SIGTERM.

#include "MacHostCore/Proxy/AuthProxy.hpp"

#include <asio.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace MacHostApp {
namespace {

// "sk-qz-" and the URL-safe base64 of 24 bytes from the system's secure random source.
std::string generateApiKey() {
    std::array<unsigned char, 24> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the system's random source failed; no key was made");
    }
    std::array<unsigned char, 33> encoded{}; // 32 characters and the terminating zero
    EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<const char*>(encoded.data()), 32);
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return "sk-qz-" + text;
}

int run() {
    const std::string apiKey = generateApiKey();
    MacHostCore::AuthProxy proxy(
        MacHostCore::AuthProxyConfiguration("127.0.0.1", 11435, "127.0.0.1", 11434, apiKey, 60,
                                            std::nullopt, 240, std::chrono::seconds(60), false));
    proxy.start();
    std::cout << "Zembly proxy on http://127.0.0.1:" << proxy.port()
              << " in front of the model server on 127.0.0.1:11434\n"
              << "API key (send as \"Authorization: Bearer <key>\"): " << apiKey << "\n"
              << "Stop with Ctrl-C." << std::endl;

    asio::io_context context;
    asio::signal_set signals(context, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) { proxy.stop(); });
    context.run();
    std::cout << "Stopped." << std::endl;
    return 0;
}

} // namespace
} // namespace MacHostApp

int main() {
    try {
        return MacHostApp::run();
    } catch (const std::exception& error) {
        std::cerr << "zembly: " << error.what() << std::endl;
        return 1;
    }
}
