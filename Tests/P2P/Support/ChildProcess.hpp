/*
 * Starts a program through posix_spawnp with pipes on its standard input and output, so a test can
 * write lines to it and read its lines back. The constructor builds both pipes, maps the child's
 * ends onto its stdin and stdout, and keeps the parent's ends as stdin_ and the stdout_ stream.
 * The destructor closes the input, kills and reaps a child not yet waited for, then closes the
 * output stream.
 */
#pragma once

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A child process with pipes on its standard input and output.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, const std::string& directory = {}) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // Closing the parent's pipe ends inside the child lets the child see end of input once the
        // parent closes stdin_.
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (!directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int result = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        // From here the parent holds only the write end of the input pipe and the read end of the
        // output pipe, so readLine reaches end of file once the child's output closes.
        stdin_ = input[1];
        stdout_ = ::fdopen(output[0], "r");
        if (result != 0) {
            throw std::runtime_error("cannot start " + arguments[0]);
        }
    }

    ~ChildProcess() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        std::fclose(stdout_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of the child's output, without its line end; empty at the end.
    std::string readLine() {
        std::string line;
        // Stops at a newline or at end of file, so an empty result means either a blank line or
        // end of output.
        for (int c = std::fgetc(stdout_); c != EOF && c != '\n'; c = std::fgetc(stdout_)) {
            line += static_cast<char>(c);
        }
        return line;
    }

    void writeLine(const std::string& line) {
        std::string text = line + "\n";
        // write may take fewer bytes than asked, so this loops: a 10-byte text taken as 4 then 6
        // bytes ends after two calls.
        for (std::size_t written = 0; written < text.size();) {
            auto result = ::write(stdin_, text.data() + written, text.size() - written);
            if (result <= 0) {
                throw std::runtime_error("cannot write to the child process");
            }
            written += static_cast<std::size_t>(result);
        }
    }

    void closeInput() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
    }

    void kill() { ::kill(pid_, SIGKILL); }

    // Blocks until the child exits and returns the raw waitpid status; setting pid_ to -1 stops
    // the destructor from killing or waiting again.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::FILE* stdout_ = nullptr;
};
