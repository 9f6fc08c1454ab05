// Runs the authenticating proxy in front of the local model server until SIGINT or SIGTERM.

#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "MacHostCore/Security/KeyStore.hpp"

#include <asio.hpp>

#include <exception>
#include <iostream>
#include <string>

namespace MacHostApp {
namespace {

int run() {
    const std::string apiKey = MacHostCore::KeyStore::generateAPIKey();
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
