#pragma once

#include "P2P/Relay/CandidateMessage.hpp"
#include "P2P/Relay/RelayStream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

// Sits between endpoints and their relay and drops the candidate messages they send and
// receive, so that an endpoint behind it and its peers on the same machine stay on the
// relay: the tests' way of withholding direct paths. Everything else passes unchanged,
// frame by frame.
class CandidateFilter {
public:
    CandidateFilter(asio::io_context& context, asio::ip::tcp::endpoint relay)
        : acceptor_(std::make_shared<asio::ip::tcp::acceptor>(
              context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))),
          port_(acceptor_->local_endpoint().port()) {
        asio::co_spawn(context, acceptLoop(acceptor_, relay), asio::detached);
    }
    ~CandidateFilter() { close(); }
    CandidateFilter(const CandidateFilter&) = delete;
    CandidateFilter& operator=(const CandidateFilter&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // Takes no more connections; those open end with their endpoint or relay.
    void close() {
        asio::post(acceptor_->get_executor(), [acceptor = acceptor_] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
    }

private:
    static asio::awaitable<void> acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                            asio::ip::tcp::endpoint relay) {
        auto executor = acceptor->get_executor();
        for (;;) {
            asio::error_code error;
            auto socket =
                co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
            if (error || !acceptor->is_open()) {
                co_return;
            }
            asio::ip::tcp::socket upstream(executor);
            co_await upstream.async_connect(relay,
                                            asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                continue;
            }
            socket.set_option(asio::ip::tcp::no_delay(true), error);
            upstream.set_option(asio::ip::tcp::no_delay(true), error);
            auto endpointSide = std::make_shared<P2P::RelayStream>(std::move(socket));
            auto relaySide = std::make_shared<P2P::RelayStream>(std::move(upstream));
            asio::co_spawn(executor, pump(endpointSide, relaySide), asio::detached);
            asio::co_spawn(executor, pump(relaySide, endpointSide), asio::detached);
        }
    }

    // A datagram frame either way starts with the other endpoint's id.
    static bool carriesCandidates(const P2P::RelayFrame& frame) {
        return (frame.type == P2P::RelayFrame::Type::send ||
                frame.type == P2P::RelayFrame::Type::receive) &&
               frame.payload.size() > P2P::EndpointId::size &&
               P2P::CandidateMessage::parse(
                   std::span(frame.payload).subspan(P2P::EndpointId::size));
    }

    static asio::awaitable<void> pump(std::shared_ptr<P2P::RelayStream> from,
                                      std::shared_ptr<P2P::RelayStream> to) {
        try {
            for (;;) {
                auto frame = co_await from->readFrame();
                if (carriesCandidates(frame)) {
                    continue;
                }
                co_await to->write(P2P::RelayFrame::encode(frame.type, frame.payload));
            }
        } catch (const std::exception&) {
        }
        from->close();
        to->close();
    }

    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::uint16_t port_;
};
