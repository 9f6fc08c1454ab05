#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <vector>

// A direct path that a test can cut: datagrams to front() go on to `target`, and the
// answers come back to whoever last sent to front(). stop() drops everything from then on.
class UdpForwarder {
public:
    UdpForwarder(asio::io_context& context, asio::ip::udp::endpoint target)
        : state_(std::make_shared<State>(context, target)) {
        asio::co_spawn(context, pump(state_, true), asio::detached);
        asio::co_spawn(context, pump(state_, false), asio::detached);
    }
    ~UdpForwarder() { stop(); }

    asio::ip::udp::endpoint front() const { return state_->front.local_endpoint(); }

    void stop() {
        asio::post(state_->front.get_executor(), [state = state_] {
            asio::error_code ignored;
            state->front.close(ignored);
            state->back.close(ignored);
        });
    }

private:
    struct State {
        State(asio::io_context& context, asio::ip::udp::endpoint forwardTo)
            : front(context, {asio::ip::make_address("127.0.0.1"), 0}),
              back(context, {asio::ip::make_address("127.0.0.1"), 0}), target(forwardTo) {}

        asio::ip::udp::socket front;
        asio::ip::udp::socket back;
        asio::ip::udp::endpoint target;
        std::optional<asio::ip::udp::endpoint> sender;
    };

    static asio::awaitable<void> pump(std::shared_ptr<State> state, bool outbound) {
        std::vector<std::uint8_t> buffer(65536);
        auto& from = outbound ? state->front : state->back;
        auto& to = outbound ? state->back : state->front;
        for (;;) {
            asio::ip::udp::endpoint source;
            asio::error_code error;
            auto size = co_await from.async_receive_from(
                asio::buffer(buffer), source, asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::operation_aborted || !from.is_open()) {
                co_return;
            }
            if (error) {
                continue;
            }
            if (outbound) {
                state->sender = source;
            }
            auto destination = outbound ? std::optional(state->target) : state->sender;
            if (destination) {
                to.send_to(asio::buffer(buffer.data(), size), *destination, 0, error);
            }
        }
    }

    std::shared_ptr<State> state_;
};
