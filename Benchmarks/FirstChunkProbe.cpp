#include "FirstChunkProbe.hpp"

#include <asio.hpp>

#include <array>
#include <stdexcept>
#include <string_view>

namespace Benchmarks {

using asio::ip::tcp;

class FirstChunkProbe::Impl {
public:
    Impl(std::uint16_t port, const std::string& authorization) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
        const std::string body = R"({"model":"llama3.2:latest","messages":[],"stream":true})";
        request_ =
            "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization +
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
    }

    std::chrono::nanoseconds measureOnce() {
        asio::write(socket_, asio::buffer(request_));
        const auto sent = std::chrono::steady_clock::now();
        std::string received;
        std::chrono::steady_clock::time_point firstLine{};
        bool seenFirstLine = false;
        while (!received.ends_with("0\r\n\r\n")) {
            const std::size_t count = socket_.read_some(asio::buffer(buffer_));
            received.append(buffer_.data(), count);
            if (!seenFirstLine && received.find("\"content\":\"tok\"") != std::string::npos) {
                firstLine = std::chrono::steady_clock::now();
                seenFirstLine = true;
            }
        }
        if (!received.starts_with("HTTP/1.1 200")) {
            throw std::runtime_error("unexpected answer: " + received.substr(0, 80));
        }
        return firstLine - sent;
    }

private:
    asio::io_context context_;
    tcp::socket socket_{context_};
    std::string request_;
    std::array<char, 16384> buffer_{};
};

FirstChunkProbe::FirstChunkProbe(std::uint16_t port, std::string authorization)
    : impl_(std::make_unique<Impl>(port, authorization)) {
}

FirstChunkProbe::~FirstChunkProbe() = default;

std::chrono::nanoseconds FirstChunkProbe::measureOnce() {
    return impl_->measureOnce();
}

} // namespace Benchmarks
