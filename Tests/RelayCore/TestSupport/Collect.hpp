#pragma once

#include "Platform/AsyncStream.hpp"

#include <asio.hpp>

#include <exception>
#include <vector>

namespace RelayCoreTests {

template <typename T>
struct Collected {
    std::vector<T> values;
    std::exception_ptr error;
};

// Reads a stream to its end.
template <typename T>
asio::awaitable<Collected<T>> collect(Platform::AsyncStream<T> stream) {
    Collected<T> result;
    try {
        while (auto value = co_await stream.next()) {
            result.values.push_back(std::move(*value));
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

// Rethrows the error to match it with EXPECT_THROW and friends.
inline void rethrow(const std::exception_ptr& error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace RelayCoreTests
