#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace MacHostCore {

// Publishes a loopback port under a public HTTPS address: runs cloudflared's quick tunnel as
// a child process and takes the first quick-tunnel URL it prints.
//
// One object serves one start. The child ends when the object is destroyed, and when the
// thread that runs the start's event loop ends (so with the process). All members may be
// called from any thread.
class CloudflaredTunnel {
public:
    // Output kept for the error of a failed start and searched for the URL, in bytes.
    static constexpr std::size_t outputCapacity = 64 * 1024;
    // How long a child that timed out gets to end after SIGTERM before it is killed.
    static constexpr std::chrono::seconds terminationGrace{3};

    // The child's output and exit are handled on `executor`.
    CloudflaredTunnel(asio::any_io_executor executor, std::filesystem::path executablePath,
                      std::int64_t localPort, std::chrono::nanoseconds startTimeout);
    ~CloudflaredTunnel();
    CloudflaredTunnel(const CloudflaredTunnel&) = delete;
    CloudflaredTunnel& operator=(const CloudflaredTunnel&) = delete;

    // Runs "cloudflared tunnel --url http://127.0.0.1:<localPort> --no-autoupdate" and gives
    // the public URL once printed. Throws TunnelError; a second call throws std::logic_error.
    asio::awaitable<std::string> start();

    // Asks the child to terminate, without waiting; it is reaped on the executor.
    void stop();

    bool isRunning() const;
    // The URL the start found.
    std::optional<std::string> publicURL() const;
    // The latest output of the child (standard output and error), at most `outputCapacity` bytes.
    std::string capturedOutput() const;

    const std::filesystem::path& executablePath() const noexcept;
    std::int64_t localPort() const noexcept;
    std::chrono::nanoseconds startTimeout() const noexcept;

private:
    class Session;
    std::shared_ptr<Session> session_;
};

} // namespace MacHostCore
