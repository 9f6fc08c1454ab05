#pragma once

#include "Support/PipedProgram.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace TestSupport {

// A session bus of its own with no services to activate, set as this process's session bus
// (and so its children's). A test on it decides when, and whether, a Secret Service appears.
class OwnSessionBus {
public:
    explicit OwnSessionBus(const std::filesystem::path& folder)
        : daemon_({"dbus-daemon", "--config-file=" + writeConfig(folder).string(), "--nofork",
                   "--print-address=1"}),
          address_(daemon_.readLine()) {
        // The daemon prints its address once it listens.
        if (address_.empty()) {
            throw std::runtime_error("dbus-daemon gave no address");
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }

    const std::string& address() const { return address_; }

private:
    static std::filesystem::path writeConfig(const std::filesystem::path& folder) {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << folder.string() << "</listen>"
                              << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                              << "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                              << "</busconfig>";
        return config;
    }

    PipedProgram daemon_;
    std::string address_;
};

// gnome-keyring's Secret Service on this process's session bus, unlocked with `password`, its
// keyrings and its control socket in `folder`: a keyring started again on the same folder and
// password finds the items of the one before. Ready once constructed; ends when dropped.
class OwnKeyring {
public:
    static constexpr const char* busName = "org.freedesktop.secrets";

    explicit OwnKeyring(const std::filesystem::path& folder,
                        const std::string& password = "own-keyring")
        : daemon_({"env", "HOME=" + folder.string(), "XDG_DATA_HOME=" + folder.string(),
                   "XDG_RUNTIME_DIR=" + folder.string(), "gnome-keyring-daemon", "--foreground",
                   "--unlock", "--components=secrets"}) {
        daemon_.write(password);
        daemon_.closeInput();
        if (PipedProgram({"gdbus", "wait", "--session", "--timeout", "30", busName}).wait() != 0) {
            throw std::runtime_error("gnome-keyring-daemon did not take its bus name");
        }
    }

    // Locks the login collection, as the desktop does on a screen lock or a timeout.
    static void lockLogin() {
        if (PipedProgram({"gdbus", "call", "--session", "--dest", busName, "--object-path",
                          "/org/freedesktop/secrets", "--method",
                          "org.freedesktop.Secret.Service.Lock",
                          "['/org/freedesktop/secrets/collection/login']"})
                .wait() != 0) {
            throw std::runtime_error("the login collection did not lock");
        }
    }

private:
    PipedProgram daemon_;
};

} // namespace TestSupport
