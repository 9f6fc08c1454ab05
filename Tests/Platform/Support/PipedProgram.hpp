#pragma once

#include "Platform/FileDescriptor.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace TestSupport {

// A program a test starts from PATH, with this process's environment and pipes on its standard
// input and output, to talk to it line by line. Killed (SIGKILL) and reaped when dropped.
class PipedProgram {
public:
    explicit PipedProgram(std::vector<std::string> arguments,
                          const std::filesystem::path& directory = {}) {
        // Close-on-exec, so that no other program started meanwhile keeps this one's input open.
        auto [inputRead, inputWrite] = makePipe();
        auto [outputRead, outputWrite] = makePipe();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
        if (!directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        input_ = std::move(inputWrite);
        output_.reset(::fdopen(outputRead.release(), "r"));
    }

    ~PipedProgram() {
        closeInput();
        if (pid_ > 0) {
            kill();
            wait();
        }
    }

    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    // One line of the program's output, without its line end; empty at the end.
    std::string readLine() {
        std::string line;
        for (int c = std::fgetc(output_.get()); c != EOF && c != '\n';
             c = std::fgetc(output_.get())) {
            line += static_cast<char>(c);
        }
        return line;
    }

    void write(std::string_view text) {
        while (!text.empty()) {
            const auto written = ::write(input_.get(), text.data(), text.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw std::runtime_error("cannot write to the program");
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void writeLine(std::string_view line) { write(std::string(line) + "\n"); }

    // The program's process id, while it has not been waited for.
    pid_t pid() const { return pid_; }

    // Ends the program's input: it reads the end of its file.
    void closeInput() { input_.reset(); }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
    }

    // Waits for the program to end: its exit code, or 128 plus the number of the signal that
    // ended it.
    int wait() {
        if (pid_ <= 0) {
            throw std::logic_error("the program has already been waited for");
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    static std::pair<Platform::FileDescriptor, Platform::FileDescriptor> makePipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        return {Platform::FileDescriptor(ends[0]), Platform::FileDescriptor(ends[1])};
    }

    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    pid_t pid_ = -1;
    Platform::FileDescriptor input_;
    std::unique_ptr<std::FILE, CloseFile> output_;
};

} // namespace TestSupport
