#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Benchmarks {

// Sends streamed chat requests on one keep-alive connection (a new one whenever the server ends
// it) and times, for each, the delay from the request's last byte to the arrival of the answer's
// first streamed line.
class FirstChunkProbe {
public:
    FirstChunkProbe(std::uint16_t port, std::string authorization);
    ~FirstChunkProbe();
    FirstChunkProbe(FirstChunkProbe&&) noexcept;
    FirstChunkProbe& operator=(FirstChunkProbe&&) noexcept;

    std::chrono::nanoseconds measureOnce();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace Benchmarks
