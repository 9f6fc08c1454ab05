/*
 * Launches the tunnel tool as a child process, reads its merged output and ends the start with the
 * first quick-tunnel URL, the child's exit or a time-out, whichever comes first. The public class
 * only forwards to a shared Session, which the detached reader and exit-watcher coroutines also
 * hold, so the session outlives the tunnel until the child's output and exit have been handled.
 * Session::start runs on a strand, spawns readOutput and watchExit on that strand and sleeps on
 * startTimer_. ingest and reportExit call finishStart, which records the first outcome and cancels
 * the timer to wake start. Fields under mutex_ are read from other threads through the accessors;
 * the rest are touched only on the strand.
 */
#include "MacHostCore/Transport/CloudflaredTunnel.hpp"

#include "MacHostCore/Transport/CapturedOutput.hpp"
#include "MacHostCore/Transport/TunnelError.hpp"
#include "Platform/ChildProcess.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace MacHostCore {

namespace {

constexpr std::string_view urlScheme = "https://";
constexpr std::string_view quickTunnelDomain = ".trycloudflare.com";
// Longer start time-outs are taken as this one, which the clock can still add.
constexpr auto longestStartTimeout = std::chrono::hours(24 * 365 * 100);

bool isHostLabelCharacter(char character) noexcept {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '-';
}

// The leftmost "https://<label>.trycloudflare.com" in `text`, where a label is one or more
// ASCII letters, digits and hyphens; whatever follows it does not matter.
std::optional<std::string> extractPublicURL(std::string_view text) {
    for (auto start = text.find(urlScheme); start != std::string_view::npos;
         start = text.find(urlScheme, start + 1)) {
        const auto labelStart = start + urlScheme.size();
        auto labelEnd = labelStart;
        while (labelEnd < text.size() && isHostLabelCharacter(text[labelEnd])) {
            ++labelEnd;
        }
        // An empty label is rejected. substr clips at the end of the text, so a domain cut off by
        // the end of the output so far does not match yet and is found once more output arrives.
        if (labelEnd > labelStart &&
            text.substr(labelEnd, quickTunnelDomain.size()) == quickTunnelDomain) {
            return std::string(text.substr(start, labelEnd + quickTunnelDomain.size() - start));
        }
    }
    return std::nullopt;
}

} // namespace

// The state of one run, shared with the tasks that read the child's output and wait for its
// end, so that it outlives the tunnel object until the child has been reaped.
class CloudflaredTunnel::Session : public std::enable_shared_from_this<Session> {
public:
    // Every timer and descriptor is bound to the strand, so their completions run one at a time
    // with start, readOutput and watchExit; strand_ is declared first, so it exists before they
    // are built from it.
    Session(asio::any_io_executor executor, std::filesystem::path executablePath,
            std::int64_t localPort, std::chrono::nanoseconds startTimeout)
        : strand_(asio::make_strand(std::move(executor))),
          executablePath_(std::move(executablePath)), localPort_(localPort),
          startTimeout_(startTimeout), output_(outputCapacity), startTimer_(strand_),
          exitTimer_(strand_), outputPipe_(strand_), exitWatch_(strand_) {}

    const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }
    const std::filesystem::path& executablePath() const noexcept { return executablePath_; }
    std::int64_t localPort() const noexcept { return localPort_; }
    std::chrono::nanoseconds startTimeout() const noexcept { return startTimeout_; }

    // Runs on the strand.
    asio::awaitable<std::string> start(std::shared_ptr<Session> self);

    // Only sends SIGTERM; reaping happens in watchExit on the strand. Before the launch process_
    // is empty, so this does nothing and a later start still launches.
    void stop() const {
        const std::lock_guard lock(mutex_);
        if (process_) {
            process_->signal(SIGTERM);
        }
    }

    // True from the launch until the exit has been reaped.
    bool isRunning() const {
        const std::lock_guard lock(mutex_);
        return process_ && !process_->hasBeenReaped();
    }

    std::optional<std::string> publicURL() const {
        const std::lock_guard lock(mutex_);
        return publicURL_;
    }

    std::string capturedOutput() const {
        const std::lock_guard lock(mutex_);
        return output_.text();
    }

private:
    using Outcome = std::variant<std::string, TunnelError>;

    asio::awaitable<void> readOutput(std::shared_ptr<Session> self);
    asio::awaitable<void> watchExit(std::shared_ptr<Session> self);
    asio::awaitable<void> terminateAndReap();
    void ingest(std::string_view bytes);
    void drainOutput(std::array<char, 4096>& buffer);
    void reportExit();
    void finishStart(Outcome outcome);

    const asio::strand<asio::any_io_executor> strand_;
    const std::filesystem::path executablePath_;
    const std::int64_t localPort_;
    const std::chrono::nanoseconds startTimeout_;

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    // Checked and set under mutex_ so that only one start proceeds, even when start is called from
    // two threads.
    bool started_ = false;
    std::optional<Platform::ChildProcess> process_;
    CapturedOutput output_;
    std::optional<std::string> publicURL_;

    // Used on the strand only.
    asio::steady_timer startTimer_; // cancelled when the start has its outcome
    asio::steady_timer exitTimer_;  // cancelled when the child has been reaped
    asio::posix::stream_descriptor outputPipe_;
    asio::posix::stream_descriptor exitWatch_;
    // Set once, by finishStart or by start's time-out branch; start tells a cancelled wait from an
    // expired one only by whether this is set.
    std::optional<Outcome> outcome_;
    bool childReaped_ = false;
    bool outputEnded_ = false;
    std::int32_t exitStatus_ = 0;
};

// Checks, launches, starts both watchers, then waits for the first outcome; each throw happens
// before any coroutine is spawned or after the outcome is known.
asio::awaitable<std::string> CloudflaredTunnel::Session::start(std::shared_ptr<Session> self) {
    {
        const std::lock_guard lock(mutex_);
        if (started_) {
            throw std::logic_error("a CloudflaredTunnel starts only once");
        }
        started_ = true;
    }
    // A path that is not an executable file fails here without a launch attempt; a launch that
    // fails with a system_error is reported as the same kind.
    if (!Platform::isExecutableFile(executablePath_)) {
        throw TunnelError::executableNotFound();
    }
    std::optional<Platform::ChildProcess> child;
    try {
        child = Platform::ChildProcess::launch(
            executablePath_, {"tunnel", "--url", "http://127.0.0.1:" + std::to_string(localPort_),
                              "--no-autoupdate"});
    } catch (const std::system_error&) {
        throw TunnelError::executableNotFound();
    }
    // The descriptors pass into the stream descriptors, which from then on own them and close
    // them.
    outputPipe_.assign(child->takeOutput().release());
    exitWatch_.assign(child->takeExitDescriptor().release());
    {
        // process_ is published only once fully set up, so stop and isRunning on other threads see
        // either no child or a launched one.
        const std::lock_guard lock(mutex_);
        process_ = std::move(child);
    }
    // Both coroutines get `self`, which keeps the session alive until they end, even after start
    // has returned and the tunnel is gone.
    asio::co_spawn(strand_, readOutput(self), asio::detached);
    asio::co_spawn(strand_, watchExit(self), asio::detached);

    // The clamp keeps now plus the time-out from overflowing the clock; a time-out of
    // nanoseconds::max() becomes one hundred years.
    startTimer_.expires_after(
        std::min<std::chrono::nanoseconds>(startTimeout_, longestStartTimeout));
    asio::error_code cancelled;
    // The error is ignored: cancellation by finishStart and expiry both resume here, and outcome_
    // tells them apart.
    co_await startTimer_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    // The child is terminated and reaped before start throws timedOut; as outcome_ is now set, a
    // URL or exit report that arrives later is dropped by finishStart.
    if (!outcome_) {
        outcome_ = TunnelError::timedOut();
        co_await terminateAndReap();
    }
    if (const auto* url = std::get_if<std::string>(&*outcome_)) {
        co_return *url;
    }
    throw std::get<TunnelError>(*outcome_);
}

// Reads until end of file, or until watchExit has reaped the child and cancelled the pending read;
// a failed read yields no bytes and ingest ignores empty input.
asio::awaitable<void> CloudflaredTunnel::Session::readOutput(std::shared_ptr<Session> /*self*/) {
    std::array<char, 4096> buffer{};
    for (;;) {
        asio::error_code error;
        const auto count = co_await outputPipe_.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
        ingest({buffer.data(), count});
        // watchExit sets childReaped_ and cancels the read, which resumes here with
        // operation_aborted.
        if (childReaped_) {
            // What the child wrote before it ended is all in the pipe by now.
            drainOutput(buffer);
            break;
        }
        // operation_aborted without a reaped child is not taken as the end, and the loop reads
        // again.
        if (error && error != asio::error::operation_aborted) {
            break; // end of file: the child and whatever shared its pipe are gone
        }
    }
    outputPipe_.close();
    {
        const std::lock_guard lock(mutex_);
        // finish turns a trailing partial character into U+FFFD, so the text given with an exit
        // error is complete.
        output_.finish();
    }
    // Whichever of readOutput and watchExit ends second calls reportExit, so the exit error
    // carries all the output: here if the child was already reaped, in watchExit otherwise.
    outputEnded_ = true;
    if (childReaped_) {
        reportExit();
    }
}

// Waits until the exit descriptor is readable, then reaps the child without blocking.
asio::awaitable<void> CloudflaredTunnel::Session::watchExit(std::shared_ptr<Session> /*self*/) {
    asio::error_code error;
    co_await exitWatch_.async_wait(asio::posix::descriptor_base::wait_read,
                                   asio::redirect_error(asio::use_awaitable, error));
    std::optional<std::int32_t> status;
    {
        const std::lock_guard lock(mutex_);
        status = process_->tryReap();
    }
    if (!status) {
        co_return; // the watch failed; the child is reaped when the session ends
    }
    exitWatch_.close();
    exitStatus_ = *status;
    childReaped_ = true;
    // Wakes terminateAndReap, which then sees childReaped_ and returns.
    exitTimer_.cancel();
    if (outputEnded_) {
        reportExit();
    } else {
        // Cancels the pending read so that readOutput drains the pipe, ends and reports the exit.
        outputPipe_.cancel();
    }
}

// Sends SIGTERM and waits up to terminationGrace for watchExit to reap the child, then sends
// SIGKILL and waits without limit. A child that ignores SIGTERM is killed three seconds later.
asio::awaitable<void> CloudflaredTunnel::Session::terminateAndReap() {
    asio::error_code cancelled;
    for (const int signalNumber : {SIGTERM, SIGKILL}) {
        if (childReaped_) {
            co_return;
        }
        {
            const std::lock_guard lock(mutex_);
            process_->signal(signalNumber);
        }
        if (signalNumber == SIGTERM) {
            exitTimer_.expires_after(terminationGrace);
        } else {
            // With no expiry, the only way this wait ends is cancellation by watchExit.
            exitTimer_.expires_at(asio::steady_timer::time_point::max());
        }
        co_await exitTimer_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    }
}

// The whole retained text is searched after each read, so a URL split across two reads is found
// once the second arrives. The search stops once the start is decided or the child has been
// reaped.
void CloudflaredTunnel::Session::ingest(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::optional<std::string> url;
    {
        const std::lock_guard lock(mutex_);
        output_.append(bytes);
        if (!outcome_ && !childReaped_) {
            url = extractPublicURL(output_.text());
        }
    }
    // finishStart takes mutex_ itself, so it is called after the lock is released.
    if (url) {
        finishStart(std::move(*url));
    }
}

// Non-blocking reads continue until one fails, as at end of file or when no more bytes are ready,
// so this never waits for a writer that is still alive.
void CloudflaredTunnel::Session::drainOutput(std::array<char, 4096>& buffer) {
    asio::error_code error;
    outputPipe_.non_blocking(true, error);
    while (!error) {
        const auto count = outputPipe_.read_some(asio::buffer(buffer), error);
        const std::lock_guard lock(mutex_);
        output_.append({buffer.data(), count});
    }
}

// The output is copied under the lock because other threads read it. If start already has a URL,
// finishStart drops this exit.
void CloudflaredTunnel::Session::reportExit() {
    std::string output;
    {
        const std::lock_guard lock(mutex_);
        output = output_.text();
    }
    finishStart(TunnelError::processExited(exitStatus_, std::move(output)));
}

// Only the first outcome counts; later URLs and exits change nothing.
void CloudflaredTunnel::Session::finishStart(Outcome outcome) {
    if (outcome_) {
        return; // the start has already ended
    }
    if (const auto* url = std::get_if<std::string>(&outcome)) {
        // publicURL_ is written under the lock because publicURL() reads it from any thread.
        const std::lock_guard lock(mutex_);
        publicURL_ = *url;
    }
    outcome_ = std::move(outcome);
    // Wakes start, which then returns the URL or throws the error.
    startTimer_.cancel();
}

// Only builds the session; nothing is launched until start.
CloudflaredTunnel::CloudflaredTunnel(asio::any_io_executor executor,
                                     std::filesystem::path executablePath, std::int64_t localPort,
                                     std::chrono::nanoseconds startTimeout)
    : session_(std::make_shared<Session>(std::move(executor), std::move(executablePath), localPort,
                                         startTimeout)) {
}

// Sends SIGTERM without waiting; the coroutines keep the session alive until the child has been
// reaped. If start never launched a child, this does nothing.
CloudflaredTunnel::~CloudflaredTunnel() {
    session_->stop();
}

// The local copy keeps the session alive for the whole wait, even if the tunnel is destroyed
// meanwhile. Running on the strand orders Session::start with the reader and watcher, and its
// exception reaches the caller through use_awaitable.
asio::awaitable<std::string> CloudflaredTunnel::start() {
    const auto session = session_;
    co_return co_await asio::co_spawn(session->strand(), session->start(session),
                                      asio::use_awaitable);
}

void CloudflaredTunnel::stop() {
    session_->stop();
}

bool CloudflaredTunnel::isRunning() const {
    return session_->isRunning();
}

std::optional<std::string> CloudflaredTunnel::publicURL() const {
    return session_->publicURL();
}

std::string CloudflaredTunnel::capturedOutput() const {
    return session_->capturedOutput();
}

// These fields are const from construction, so they are read without the lock.
const std::filesystem::path& CloudflaredTunnel::executablePath() const noexcept {
    return session_->executablePath();
}

std::int64_t CloudflaredTunnel::localPort() const noexcept {
    return session_->localPort();
}

std::chrono::nanoseconds CloudflaredTunnel::startTimeout() const noexcept {
    return session_->startTimeout();
}

} // namespace MacHostCore
