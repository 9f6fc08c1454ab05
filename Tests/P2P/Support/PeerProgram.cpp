// A peer in a process of its own, for the tests that cross process boundaries.
//   P2PPeer serve [RELAY]   prints its ticket, answers every stream in upper case, and
//                           exits when its standard input ends
//   P2PPeer stream TICKET   dials TICKET, writes 1 MiB on a stream without finishing it,
//                           prints "sent" and waits to be killed
//   P2PPeer dial TICKET [RELAY]
//                           dials TICKET once online, prints a status line, then answers
//                           each command line with one (see PathWatch.hpp)
//   P2PPeer dial-at-once TICKET [RELAY]
//                           as dial, without waiting for the relay first
// RELAY is "URL QUIC-PORT" or "URL": the endpoint's home relay, with its QUIC port or as a
// relay given by URL alone; without it relays are disabled.
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "PathWatch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <span>
#include <string>
#include <thread>

namespace {

constexpr const char* protocol = "zembly/test/1";

P2P::EndpointOptions options(std::span<char*> relay) {
    P2P::EndpointOptions result;
    result.protocols = {protocol};
    result.relayMode = P2P::RelayMode::disabled();
    if (relay.size() == 2) {
        std::uint16_t quicPort = 0;
        std::from_chars(relay[1], relay[1] + std::char_traits<char>::length(relay[1]), quicPort);
        P2P::RelayMap map;
        map.insert({relay[0], quicPort, std::nullopt});
        result.relayMode = P2P::RelayMode::custom(map);
    } else if (relay.size() == 1) {
        result.relayMode = P2P::RelayMode::custom(P2P::RelayMap::fromUrls({relay[0]}));
    }
    return result;
}

asio::awaitable<void> answer(P2P::Connection connection) {
    try {
        for (;;) {
            auto stream = co_await connection.acceptBi();
            auto request = co_await stream.recv.readToEnd(1 << 20);
            std::transform(request.begin(), request.end(), request.begin(), ::toupper);
            co_await stream.send.writeAll(request);
            co_await stream.send.finish();
        }
    } catch (const P2P::TransportError&) {
        // The dialler went away.
    }
}

asio::awaitable<void> serve(P2P::Endpoint& endpoint) {
    auto executor = co_await asio::this_coro::executor;
    while (auto incoming = co_await endpoint.accept()) {
        try {
            auto connection = co_await (co_await incoming->accept()).complete();
            asio::co_spawn(executor, answer(std::move(connection)), asio::detached);
        } catch (const P2P::TransportError&) {
        }
    }
}

asio::awaitable<void> streamWithoutEnd(P2P::Endpoint& endpoint, std::string ticket) {
    auto connection =
        co_await endpoint.connect(P2P::EndpointTicket::parse(ticket).address(), protocol);
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(std::string(1 << 20, 'x'));
    std::cout << "sent" << std::endl;
    co_await connection.acceptBi(); // never comes: the test kills this process
}

} // namespace

int main(int argc, char** argv) {
    std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    std::string mode = argc > 1 ? argv[1] : "";
    auto relay =
        arguments.subspan(std::min<std::size_t>(arguments.size(), mode == "serve" ? 2 : 3));
    // The context outlives the endpoint: the endpoint's last completions are posted to it.
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    int status = 0;
    {
        auto endpoint = P2P::Endpoint::bind(options(relay));
        if (mode == "serve") {
            if (!relay.empty()) {
                asio::co_spawn(context, endpoint.online(), asio::use_future).get();
            }
            std::cout << P2P::EndpointTicket(endpoint.address()).toString() << std::endl;
            asio::co_spawn(context, serve(endpoint), asio::detached);
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
        } else if (mode == "stream" && argc > 2) {
            try {
                asio::co_spawn(context, streamWithoutEnd(endpoint, argv[2]), asio::use_future)
                    .get();
            } catch (const std::exception& error) {
                std::cerr << error.what() << std::endl;
                status = 1;
            }
        } else if ((mode == "dial" || mode == "dial-at-once") && argc > 2) {
            try {
                PathWatch watch(endpoint, argv[2], protocol, mode == "dial");
                std::cout << asio::co_spawn(context, watch.connect(), asio::use_future).get()
                          << std::endl;
                for (std::string line; std::getline(std::cin, line);) {
                    std::cout << asio::co_spawn(context, watch.run(line), asio::use_future).get()
                              << std::endl;
                }
            } catch (const std::exception& error) {
                std::cerr << error.what() << std::endl;
                status = 1;
            }
        } else {
            std::cerr << "usage: P2PPeer serve [RELAY] | P2PPeer stream TICKET | "
                         "P2PPeer dial|dial-at-once TICKET [RELAY]"
                      << std::endl;
            status = 2;
        }
        // Closing ends every pending operation; the loop then runs out of work by itself, so no
        // coroutine is left suspended when the context goes away.
        endpoint.close();
        work.reset();
        runner.join();
    }
    return status;
}
