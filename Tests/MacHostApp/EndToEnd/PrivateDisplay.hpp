#pragma once

#include "NetworkNamespace.hpp"
#include "Support/PipedProgram.hpp"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace MacHostAppTests {

// An X server with a tray host of one test's own, named in DISPLAY for the test's process and
// the programs it starts while it lives: what a test reads off the screen is its application's
// alone, however many tests run at once. Needs ZEMBLY_WINDOW_PROGRAM.
class PrivateDisplay {
public:
    // Throws when the X server or the tray host does not come up.
    PrivateDisplay() {
        // The server picks a free display number and writes it once it takes connections.
        server_.emplace(std::vector<std::string>{
            "sh", "-c",
            "echo $$; exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null"});
        serverPid_ = std::stoi(server_->readLine());
        const std::string number = server_->readLine();
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        if (const char* previous = std::getenv("DISPLAY"))
            previous_ = previous;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
        trayHost_.emplace(
            std::vector<std::string>{"sh", "-c",
                                     "exec trayer --edge top --align right --widthtype request "
                                     "--height 24 >/dev/null 2>&1"});
        if (!runCommand({ZEMBLY_WINDOW_PROGRAM, "await", "tray"}))
            throw std::runtime_error("trayer did not take the tray on " + name_);
    }

    ~PrivateDisplay() {
        trayHost_.reset();
        // Asked to end rather than killed, the server removes its lock file and socket.
        ::kill(serverPid_, SIGTERM);
        server_->wait();
        if (previous_) {
            ::setenv("DISPLAY", previous_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The tray host goes, as a panel that crashes does.
    void endTrayHost() { trayHost_.reset(); }

private:
    std::optional<TestSupport::PipedProgram> server_;
    pid_t serverPid_ = -1;
    std::optional<TestSupport::PipedProgram> trayHost_;
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace MacHostAppTests
