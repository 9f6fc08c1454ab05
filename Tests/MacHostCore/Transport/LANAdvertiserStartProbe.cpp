// Starts one LAN advertiser and prints the outcome: "started <port>" (exit 0), or the
// error's kind and message (exit 1).
#include "MacHostCore/Transport/LANAdvertiser.hpp"
#include "Platform/ServiceAnnouncementError.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <iostream>
#include <string>
#include <unistd.h>

int main() {
    // The process id keeps the announced name apart from other probes. Port 9 is only an upstream
    // that is never reached before the probe exits.
    MacHostCore::LANAdvertiser advertiser("Zembly start probe " + std::to_string(::getpid()), 9);
    asio::io_context caller;
    auto started = asio::co_spawn(caller, advertiser.start(), asio::use_future);
    // run() returns once start has finished; get() then gives its result or rethrows its
    // exception.
    caller.run();
    try {
        started.get();
        std::cout << "started " << advertiser.port() << std::endl;
        return 0;
    } catch (const Platform::ServiceAnnouncementError& error) {
        using Kind = Platform::ServiceAnnouncementError::Kind;
        // daemonUnreachable gets its own prefix so the calling test can tell it from every other
        // failure by the output's start.
        std::cout << (error.kind == Kind::daemonUnreachable ? "daemonUnreachable: " : "other: ")
                  << error.what() << std::endl;
    } catch (const std::exception& error) {
        std::cout << "other: " << error.what() << std::endl;
    }
    return 1;
}
