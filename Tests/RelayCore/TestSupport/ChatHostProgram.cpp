// A chat host in a process of its own, for the cross-process test: serves canned answers
// local only, prints "ticket <ticket>" once it listens, and stops at SIGTERM or SIGINT.

#include "RelayCore/Host/IrohChatHost.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"

#include <csignal>
#include <iostream>

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread starts, so that every thread leaves them to sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    auto backend = std::make_shared<RelayCoreTests::ScriptedChatBackend>();
    backend->chatAnswer = {Shared::ChatDelta::token("Hello from "),
                           Shared::ChatDelta::token("another process"),
                           Shared::ChatDelta::done(Shared::GenerationStats{2, 1'000, 2'000})};
    auto host = RelayCore::IrohChatHost::create(std::nullopt, backend, {}, true, *settings);
    loop.run(host->start());
    std::cout << "ticket " << host->ticket() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    loop.run(host->stop());
    return 0;
}
