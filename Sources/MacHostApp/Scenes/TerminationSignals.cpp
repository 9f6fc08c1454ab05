#include "MacHostApp/Scenes/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace MacHostApp {
namespace {

// The pipe's write end as the handler sees it; -1 while no instance exists. A signal handler
// reaches no object, so this one value is process-wide.
std::atomic<int> pipeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void writeSignalNumber(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that the loop has yet to read: this one may go.
    [[maybe_unused]] const auto written = ::write(pipeWriteEnd.load(), &number, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("cannot make the signal pipe");
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
    int expected = -1;
    if (!pipeWriteEnd.compare_exchange_strong(expected, writeEnd_.get()))
        throw std::logic_error("termination signals are handled already");

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere in the process carry on as if nothing happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < std::size(handled); ++index) {
        if (::sigaction(handled[index], &action, &previous_[index]) != 0) {
            const int error = errno;
            for (std::size_t undo = 0; undo < index; ++undo)
                ::sigaction(handled[undo], &previous_[undo], nullptr);
            pipeWriteEnd = -1;
            errno = error;
            fail("cannot handle a termination signal");
        }
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t index = 0; index < std::size(handled); ++index)
        ::sigaction(handled[index], &previous_[index], nullptr);
    pipeWriteEnd = -1;
}

void TerminationSignals::readPipe() {
    unsigned char numbers[16];
    for (;;) {
        const auto count = ::read(readEnd_.get(), numbers, sizeof numbers);
        if (count <= 0)
            return; // drained (EAGAIN)
        for (ssize_t index = 0; index < count; ++index)
            Q_EMIT received(numbers[index]);
    }
}

} // namespace MacHostApp
