#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A direct path that a test can cut: datagrams to front() go on to `target`, and the
// answers come back to whoever last sent to front(). stop() drops everything from then on;
// rebind() sends on from a new port, as a NAT does when its mapping changes. It keeps what
// it forwarded to `target`, for a test that replays it. Except stop(), call it on its loop.
class UdpForwarder {
public:
    UdpForwarder(asio::io_context& context, asio::ip::udp::endpoint target)
        : state_(std::make_shared<State>(context, target)) {
        asio::co_spawn(context, pumpOut(state_), asio::detached);
        asio::co_spawn(context, pumpIn(state_, state_->back), asio::detached);
    }
    ~UdpForwarder() { stop(); }

    asio::ip::udp::endpoint front() const { return state_->front.local_endpoint(); }

    // The datagrams forwarded to the target so far, oldest first.
    const std::vector<std::vector<std::uint8_t>>& forwarded() const { return state_->forwarded; }

    void stop() {
        asio::post(state_->front.get_executor(), [state = state_] {
            asio::error_code ignored;
            state->front.close(ignored);
            state->back->close(ignored);
        });
    }

    // The address the target sees the forwarded datagrams come from.
    asio::ip::udp::endpoint back() const { return state_->back->local_endpoint(); }

    void rebind() {
        auto former = std::exchange(state_->back, State::newBack(state_->front.get_executor()));
        asio::error_code ignored;
        former->close(ignored);
        asio::co_spawn(state_->front.get_executor(), pumpIn(state_, state_->back), asio::detached);
    }

private:
    using Socket = asio::ip::udp::socket;

    struct State {
        State(asio::io_context& context, asio::ip::udp::endpoint forwardTo)
            : front(context, {asio::ip::make_address("127.0.0.1"), 0}),
              back(newBack(context.get_executor())), target(forwardTo) {}

        static std::shared_ptr<Socket> newBack(const asio::any_io_executor& executor) {
            return std::make_shared<Socket>(
                executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        }

        Socket front;
        std::shared_ptr<Socket> back;
        asio::ip::udp::endpoint target;
        std::optional<asio::ip::udp::endpoint> sender;
        std::vector<std::vector<std::uint8_t>> forwarded;
    };

    static constexpr std::size_t keptDatagrams = 4096;

    // Front to target, through the current back socket.
    static asio::awaitable<void> pumpOut(std::shared_ptr<State> state) {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            asio::ip::udp::endpoint source;
            asio::error_code error;
            auto size = co_await state->front.async_receive_from(
                asio::buffer(buffer), source, asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::operation_aborted || !state->front.is_open()) {
                co_return;
            }
            if (error) {
                continue;
            }
            state->sender = source;
            if (state->forwarded.size() < keptDatagrams) {
                state->forwarded.emplace_back(buffer.begin(), buffer.begin() + size);
            }
            state->back->send_to(asio::buffer(buffer.data(), size), state->target, 0, error);
        }
    }

    // Answers arriving on one back socket, to whoever last sent to the front.
    static asio::awaitable<void> pumpIn(std::shared_ptr<State> state,
                                        std::shared_ptr<Socket> back) {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            asio::ip::udp::endpoint source;
            asio::error_code error;
            auto size = co_await back->async_receive_from(
                asio::buffer(buffer), source, asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::operation_aborted || !back->is_open()) {
                co_return;
            }
            if (!error && state->sender) {
                state->front.send_to(asio::buffer(buffer.data(), size), *state->sender, 0, error);
            }
        }
    }

    std::shared_ptr<State> state_;
};
