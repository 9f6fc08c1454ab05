#pragma once

#include <asio.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace TestSupport {

// A server running in a forked child whose file descriptors the test can take away, to see how
// its accept loop copes when accept() fails with EMFILE. The limit is lowered in the child only.
//
//   StarvedServer server([] { ...start it...; return RunningServer{port, owner}; });
//   ...have it serve one client...          // see below
//   server.starve();                        // the child cannot open another descriptor
//   tcp::socket client = ...connect to server.port()...;  // its accept now fails
//   auto cpu = server.cpuTimeOver(1s);      // what the child burned meanwhile
//   server.feed();                          // descriptors free again: the accept succeeds
//
// Under the undefined-behaviour sanitizer, the first check of an object's dynamic type opens a
// pipe; once no descriptor is left that fails and is reported as a bad object. A server that has
// served a client before starve() has made those checks already; keep that client open until
// feed(), or its end may be handled while the server starves.
class StarvedServer {
public:
    struct RunningServer {
        std::uint16_t port;
        std::shared_ptr<void> owner; // keeps the server running in the child
    };

    // Forks; the child runs `start` and keeps the server running until the object is destroyed.
    explicit StarvedServer(std::function<RunningServer()> start) {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            runChild(toChild[0], toParent[1], start);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        commands_ = toChild[1];
        replies_ = toParent[0];
        try {
            const std::int64_t port = readReply();
            if (port <= 0) {
                throw std::runtime_error("the server did not start in its process");
            }
            port_ = static_cast<std::uint16_t>(port);
        } catch (...) {
            endChild();
            throw;
        }
    }

    ~StarvedServer() { endChild(); }

    StarvedServer(const StarvedServer&) = delete;
    StarvedServer& operator=(const StarvedServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Returns once every descriptor the child may have is taken.
    void starve() { command('s', 0); }
    // The CPU time all the child's threads used over `window` of wall-clock time.
    std::chrono::microseconds cpuTimeOver(std::chrono::milliseconds window) {
        return std::chrono::microseconds(command('m', window.count()));
    }
    // Frees the descriptors taken by starve().
    void feed() { command('f', 0); }

private:
    static constexpr int replyTimeoutMs = 60'000;

    void endChild() {
        ::close(commands_);
        ::close(replies_);
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }

    [[noreturn]] static void runChild(int commands, int replies,
                                      const std::function<RunningServer()>& start) {
        std::int64_t port = -1;
        RunningServer server{};
        try {
            server = start();
            port = server.port;
        } catch (...) {
        }
        writeAll(replies, port);
        std::vector<int> taken;
        std::array<char, 1 + sizeof(std::int64_t)> command{};
        while (readAll(commands, command.data(), command.size())) {
            std::int64_t argument = 0;
            std::memcpy(&argument, command.data() + 1, sizeof argument);
            std::int64_t reply = 0;
            switch (command[0]) {
            case 's':
                reply = takeEveryDescriptor(commands, taken);
                break;
            case 'm':
                reply = cpuMicroseconds(commands, argument);
                break;
            case 'f':
                for (int fd : taken) {
                    ::close(fd);
                }
                taken.clear();
                break;
            default:
                break;
            }
            writeAll(replies, reply);
        }
        ::_exit(0);
    }

    // The checks of an accept loop's error handling, which serving a client does not make: it
    // compares error codes.
    static void compareErrorCodes() {
        const std::error_code outOfDescriptors(EMFILE, std::system_category());
        volatile bool compared =
            outOfDescriptors == std::error_code(ECANCELED, std::system_category());
        compared = outOfDescriptors == std::error_code(ECANCELED, std::generic_category());
        compared = outOfDescriptors == std::errc::too_many_files_open;
        const std::error_code endOfStream = asio::error::eof;
        compared = endOfStream == asio::error::eof;
        static_cast<void>(compared);
    }

    // Lowers the limit to a little above what is open, then opens descriptors up to it.
    static std::int64_t takeEveryDescriptor(int open, std::vector<int>& taken) {
        compareErrorCodes();
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                highest = fd;
            }
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(highest) + 32;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return -1;
        }
        for (int fd = ::dup(open); fd >= 0; fd = ::dup(open)) {
            taken.push_back(fd);
        }
        return errno == EMFILE ? static_cast<std::int64_t>(taken.size()) : -1;
    }

    // Measures over a window of wall-clock time; a command arriving meanwhile cuts it short.
    static std::int64_t cpuMicroseconds(int commands, std::int64_t windowMs) {
        const auto before = cpuNow();
        pollfd wait{commands, POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(windowMs));
        return cpuNow() - before;
    }

    static std::int64_t cpuNow() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        auto micros = [](const timeval& t) {
            return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_usec;
        };
        return micros(usage.ru_utime) + micros(usage.ru_stime);
    }

    std::int64_t command(char code, std::int64_t argument) {
        std::array<char, 1 + sizeof(std::int64_t)> bytes{};
        bytes[0] = code;
        std::memcpy(bytes.data() + 1, &argument, sizeof argument);
        if (::write(commands_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("the server's process is gone");
        }
        const std::int64_t reply = readReply();
        if (reply < 0) {
            throw std::runtime_error(std::string("the server's process could not do '") + code +
                                     "'");
        }
        return reply;
    }

    std::int64_t readReply() {
        pollfd ready{replies_, POLLIN, 0};
        std::int64_t reply = 0;
        if (::poll(&ready, 1, replyTimeoutMs) != 1 ||
            !readAll(replies_, reinterpret_cast<char*>(&reply), sizeof reply)) {
            throw std::runtime_error("no answer from the server's process");
        }
        return reply;
    }

    static bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t count = ::read(fd, data, size);
            if (count <= 0) {
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                return false;
            }
            data += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    static void writeAll(int fd, std::int64_t value) {
        const char* data = reinterpret_cast<const char*>(&value);
        std::size_t size = sizeof value;
        while (size > 0) {
            const ssize_t count = ::write(fd, data, size);
            if (count <= 0) {
                return;
            }
            data += count;
            size -= static_cast<std::size_t>(count);
        }
    }

    pid_t child_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace TestSupport
