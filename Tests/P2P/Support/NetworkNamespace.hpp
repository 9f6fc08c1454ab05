#pragma once

#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Runs a program to its end; its output goes to the test's own. True when it exited with 0.
inline bool runCommand(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void mustRun(const std::vector<std::string>& arguments) {
    if (!runCommand(arguments)) {
        std::string line;
        for (const auto& argument : arguments) {
            line += (line.empty() ? "" : " ") + argument;
        }
        throw std::runtime_error("command failed: " + line);
    }
}

// A network namespace of the test's own, deleted with everything in it (interfaces, routes,
// firewall rules) when the object goes. Processes started in it must end first.
class NetworkNamespace {
public:
    // Throws when the namespace cannot be made (not root, no iproute2, no namespaces).
    explicit NetworkNamespace(std::string name) : name_(std::move(name)) {
        mustRun({"ip", "netns", "add", name_});
        mustRun({"ip", "-n", name_, "link", "set", "lo", "up"});
    }
    ~NetworkNamespace() { runCommand({"ip", "netns", "delete", name_}); }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    const std::string& name() const noexcept { return name_; }

    // The command line that runs `program` inside this namespace.
    std::vector<std::string> command(std::vector<std::string> program) const {
        std::vector<std::string> line{"ip", "netns", "exec", name_};
        line.insert(line.end(), program.begin(), program.end());
        return line;
    }

    void run(std::vector<std::string> program) const { mustRun(command(std::move(program))); }

private:
    std::string name_;
};
