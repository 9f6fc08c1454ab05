#pragma once

#include "Platform/EventLoopGroup.hpp"

#include <asio.hpp>

#include <atomic>
#include <cstdint>

namespace Benchmarks {

// A model server for attacks on the chat road: the model a chat asks for picks the answer.
//   "long"           64 MiB of streamed lines of 1,000-character tokens, as fast as the reader
//                    takes them, then the done line
//   "noise"          1 MiB of random bytes
//   "one-long-line"  50 MiB without a line break
//   any other        twenty short tokens and the done line
// Every answer ends with the connection. HTTP/1.1 on 127.0.0.1, on threads of its own.
class ModelServerWithModes {
public:
    ModelServerWithModes();
    ~ModelServerWithModes();
    ModelServerWithModes(const ModelServerWithModes&) = delete;
    ModelServerWithModes& operator=(const ModelServerWithModes&) = delete;

    std::uint16_t port() const { return port_; }
    // Answer bytes written so far.
    std::uint64_t sentBytes() const { return sent_.load(); }

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> answer(asio::ip::tcp::socket socket);

    Platform::EventLoopGroup group_{2};
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> sent_{0};
};

} // namespace Benchmarks
