#include "Platform/ChildProcess.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// glibc 2.36 declares its pidfd wrappers without C linkage, so they are called as syscalls.
extern char** environ;

namespace Platform {

namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::pair<FileDescriptor, FileDescriptor> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throwErrno(errno, "pipe2");
    }
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Blocks every signal of the calling thread until destroyed, so that a freshly forked child
// runs none of the parent's handlers before it has reset them.
class SignalBlock {
public:
    SignalBlock() noexcept {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

    const sigset_t& previous() const noexcept { return previous_; }

private:
    sigset_t previous_;
};

// Makes `descriptor` the child's descriptor `target`, kept open across exec.
bool installAs(int descriptor, int target) noexcept {
    if (descriptor == target) {
        return ::fcntl(descriptor, F_SETFD, 0) == 0;
    }
    return ::dup2(descriptor, target) == target;
}

// Runs in the forked child, which may only make async-signal-safe calls: everything it needs
// is prepared by the parent. Reports a failure as an errno value on `errorPipe`.
[[noreturn]] void execChild(pid_t parent, const char* executable, char* const* argv,
                            char* const* envp, int outputPipe, int errorPipe,
                            const sigset_t& signalMask) noexcept {
    int failure = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        failure = errno;
    } else if (::getppid() != parent) {
        _exit(127); // The parent is already gone.
    }
    if (failure == 0 &&
        (!installAs(outputPipe, STDOUT_FILENO) || !installAs(outputPipe, STDERR_FILENO))) {
        failure = errno;
    }
    // Every other descriptor, whoever opened it, closes on exec.
    if (failure == 0 && ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            ::sigaction(signalNumber, &defaultAction, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &signalMask, nullptr);
        ::execve(executable, argv, envp);
        failure = errno;
    }
    while (::write(errorPipe, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Reads the child's launch report: 0 once it has executed the program, else its errno.
int readLaunchFailure(int errorPipe) noexcept {
    int failure = 0;
    ssize_t count;
    do {
        count = ::read(errorPipe, &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    return count == sizeof failure ? failure : 0;
}

} // namespace

bool isExecutableFile(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

ChildProcess::ChildProcess(pid_t pid, FileDescriptor pidDescriptor, FileDescriptor exitDescriptor,
                           FileDescriptor output) noexcept
    : pid_(pid), pidDescriptor_(std::move(pidDescriptor)),
      exitDescriptor_(std::move(exitDescriptor)), output_(std::move(output)) {
}

ChildProcess ChildProcess::launch(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments) {
    const std::string program = executable.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    auto [outputRead, outputWrite] = makePipe();
    auto [errorRead, errorWrite] = makePipe();
    const pid_t parent = ::getpid();
    pid_t pid;
    {
        const SignalBlock blocked;
        pid = ::fork();
        if (pid == 0) {
            execChild(parent, program.c_str(), argv.data(), environ, outputWrite.get(),
                      errorWrite.get(), blocked.previous());
        }
    }
    if (pid < 0) {
        throwErrno(errno, "fork");
    }
    outputWrite.reset();
    errorWrite.reset();

    if (const int failure = readLaunchFailure(errorRead.get()); failure != 0) {
        int ignored;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        throwErrno(failure, "launching child process");
    }
    // No one else reaps our children, so the id still names this child here.
    FileDescriptor pidDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
    FileDescriptor exitDescriptor(pidDescriptor ? ::fcntl(pidDescriptor.get(), F_DUPFD_CLOEXEC, 0)
                                                : -1);
    if (!exitDescriptor) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        int ignored;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        throwErrno(error, "pidfd_open");
    }
    return ChildProcess(pid, std::move(pidDescriptor), std::move(exitDescriptor),
                        std::move(outputRead));
}

ChildProcess::~ChildProcess() {
    tryReap();
}

void ChildProcess::signal(int signalNumber) const noexcept {
    if (pidDescriptor_ && !status_) {
        ::syscall(SYS_pidfd_send_signal, pidDescriptor_.get(), signalNumber, nullptr, 0U);
    }
}

std::optional<std::int32_t> ChildProcess::tryReap() noexcept {
    if (status_ || !pidDescriptor_) {
        return status_;
    }
    siginfo_t info{};
    int result;
    do {
        result =
            ::waitid(P_PIDFD, static_cast<id_t>(pidDescriptor_.get()), &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid != 0) {
        status_ = info.si_status;
    }
    return status_;
}

} // namespace Platform
