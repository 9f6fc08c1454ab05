/*
 * Times one streamed chat request after another over a single blocking socket to 127.0.0.1. The
 * public class only forwards to Impl, which builds the request once and connects in its
 * constructor. Each measurement writes the request, reads until the chunked answer ends and notes
 * when the first token line arrived. A connection that yields nothing is replaced once, and a
 * "Connection: close" head makes the next call start on a new one.
 */
#include "FirstChunkProbe.hpp"

#include <asio.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Benchmarks {

using asio::ip::tcp;

class FirstChunkProbe::Impl {
public:
    Impl(std::uint16_t port, const std::string& authorization)
        : endpoint_(asio::ip::make_address("127.0.0.1"), port) {
        const std::string body = R"({"model":"llama3.2:latest","messages":[],"stream":true})";
        // `authorization` goes in unchanged between header lines, so it must be empty or a whole
        // header line ending in "\r\n".
        request_ =
            "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization +
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        // Connecting here keeps the first connect out of the first measurement.
        reconnect();
    }

    std::chrono::nanoseconds measureOnce() {
        // A server may end a kept-alive connection between two answers (nginx after
        // keepalive_requests): the request then goes again on a new one.
        for (int attempt = 0;; ++attempt) {
            if (auto delay = tryOnce()) {
                return *delay;
            }
            // A second empty answer in a row throws, so a server that drops every fresh connection
            // ends the run instead of looping.
            if (attempt > 0) {
                throw std::runtime_error("the connection ends before any answer");
            }
            reconnect();
        }
    }

private:
    void reconnect() {
        asio::error_code ignored;
        socket_.close(ignored);
        socket_.connect(endpoint_);
        socket_.set_option(tcp::no_delay(true));
    }

    // The delay to the first streamed line, or none when the connection had ended.
    std::optional<std::chrono::nanoseconds> tryOnce() {
        asio::error_code error;
        asio::write(socket_, asio::buffer(request_), error);
        // The clock starts once the whole request has been handed to the kernel.
        const auto sent = std::chrono::steady_clock::now();
        std::string received;
        std::chrono::steady_clock::time_point firstLine{};
        bool seenFirstLine = false;
        // The answer is complete when the buffered text ends with the zero-size last chunk;
        // otherwise only a read error leaves the loop.
        while (!received.ends_with("0\r\n\r\n")) {
            // A failed write skips the read and is treated as a read error: with nothing received,
            // the connection counts as ended.
            const std::size_t count = error ? 0 : socket_.read_some(asio::buffer(buffer_), error);
            if (error) {
                if (received.empty()) {
                    return std::nullopt;
                }
                throw std::runtime_error("the answer was cut short: " + error.message());
            }
            received.append(buffer_.data(), count);
            // The whole buffer is searched each time, so a marker split across two reads is still
            // found.
            if (!seenFirstLine && received.find("\"content\":\"tok\"") != std::string::npos) {
                firstLine = std::chrono::steady_clock::now();
                seenFirstLine = true;
            }
        }
        if (!received.starts_with("HTTP/1.1 200")) {
            throw std::runtime_error("unexpected answer: " + received.substr(0, 80));
        }
        const auto headEnd = received.find("\r\n\r\n");
        const std::string_view head(received.data(), headEnd);
        if (head.find("\r\nConnection: close") != std::string_view::npos ||
            head.find("\r\nconnection: close") != std::string_view::npos) {
            reconnect(); // announced: this was the connection's last answer
        }
        return firstLine - sent;
    }

    asio::io_context context_;
    tcp::endpoint endpoint_;
    tcp::socket socket_{context_};
    std::string request_;
    std::array<char, 16384> buffer_{};
};

FirstChunkProbe::FirstChunkProbe(std::uint16_t port, std::string authorization)
    : impl_(std::make_unique<Impl>(port, authorization)) {
}

FirstChunkProbe::~FirstChunkProbe() = default;
FirstChunkProbe::FirstChunkProbe(FirstChunkProbe&&) noexcept = default;
FirstChunkProbe& FirstChunkProbe::operator=(FirstChunkProbe&&) noexcept = default;

std::chrono::nanoseconds FirstChunkProbe::measureOnce() {
    return impl_->measureOnce();
}

} // namespace Benchmarks
