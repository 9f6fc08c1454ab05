#pragma once

#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/TransportError.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

// The dialling side of the NAT tests, run in a peer process: dials a ticket and answers
// each command line from its standard input with one status line,
//   elapsed_ms=N since_mark_ms=N selected=relay|direct|none/ADDRESS answer=TEXT error=TEXT
//   paths=ADDRESS/SENT/RECEIVED,...
// where elapsed_ms counts from the start of the dial and since_mark_ms from the last mark;
// error is the transport's error, with "_" for spaces. Commands:
//   mark                   starts since_mark_ms anew
//   exchange TEXT          one request and its answer on a new stream
//   await-direct           returns once a direct path is selected
//   await-direct-except ADDRESS
//                          returns once a direct path to another address is selected
//   await-probes IP COUNT  returns once the direct path to IP has carried COUNT datagrams
//   await-closed           returns once the connection has ended, with its error
// The transport reports no event when its path changes, so the awaits look at the path
// snapshots now and then, as an application's status display does.
class PathWatch {
public:
    static constexpr std::chrono::milliseconds pollInterval{20};
    static constexpr std::chrono::seconds awaitLimit{60};

    // `awaitOnline`: dial once the endpoint is connected to its relay; otherwise at once, as
    // a client that was just started does.
    PathWatch(P2P::Endpoint& endpoint, std::string ticket, std::string protocol,
              bool awaitOnline = true)
        : endpoint_(endpoint), ticket_(std::move(ticket)), protocol_(std::move(protocol)),
          awaitOnline_(awaitOnline) {}

    asio::awaitable<std::string> connect() {
        if (awaitOnline_) {
            co_await endpoint_.online();
        }
        started_ = Clock::now();
        mark_ = started_;
        connection_.emplace(
            co_await endpoint_.connect(P2P::EndpointTicket::parse(ticket_).address(), protocol_));
        co_return status("");
    }

    asio::awaitable<std::string> run(const std::string& line) {
        std::istringstream command(line);
        std::string verb;
        command >> verb;
        if (verb == "mark") {
            mark_ = Clock::now();
            co_return status("");
        }
        if (verb == "exchange") {
            std::string text;
            command >> text;
            try {
                co_return status(co_await exchange(text));
            } catch (const P2P::TransportError& error) {
                co_return status("", error.what());
            }
        }
        if (verb == "await-closed") {
            try {
                co_await connection_->acceptBi(); // the dialler's peer opens no streams
            } catch (const P2P::TransportError& error) {
                co_return status("", error.what());
            }
            co_return status("");
        }
        if (verb == "await-direct-except") {
            std::string address;
            command >> address;
            co_await awaitPaths([&](const P2P::PathSnapshot& path) {
                return path.selected && !path.isRelay && path.remoteAddress != address;
            });
            co_return status("");
        }
        if (verb == "await-direct") {
            co_await awaitPaths(
                [](const P2P::PathSnapshot& path) { return path.selected && !path.isRelay; });
            co_return status("");
        }
        if (verb == "await-probes") {
            std::string ip;
            std::uint64_t count = 0;
            command >> ip >> count;
            co_await awaitPaths([&](const P2P::PathSnapshot& path) {
                return !path.isRelay && path.remoteAddress.starts_with(ip + ":") &&
                       path.stats.packetsSent >= count;
            });
            co_return status("");
        }
        co_return "unknown command " + verb;
    }

private:
    using Clock = std::chrono::steady_clock;

    asio::awaitable<std::string> exchange(const std::string& text) {
        auto stream = co_await connection_->openBi();
        co_await stream.send.writeAll(text);
        co_await stream.send.finish();
        auto answer = co_await stream.recv.readToEnd(1 << 20);
        co_return std::string(answer.begin(), answer.end());
    }

    template <typename Predicate>
    asio::awaitable<void> awaitPaths(Predicate matches) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        auto limit = Clock::now() + awaitLimit;
        for (;;) {
            for (const auto& path : connection_->pathSnapshots()) {
                if (matches(path)) {
                    co_return;
                }
            }
            if (Clock::now() >= limit) {
                co_return;
            }
            timer.expires_after(pollInterval);
            co_await timer.async_wait(asio::use_awaitable);
        }
    }

    std::string status(const std::string& answer, std::string error = {}) const {
        auto now = Clock::now();
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
        auto sinceMark = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark_);
        std::replace(error.begin(), error.end(), ' ', '_');
        std::ostringstream line;
        line << "elapsed_ms=" << elapsed.count() << " since_mark_ms=" << sinceMark.count();
        if (!error.empty()) {
            line << " error=" << error;
        }
        std::string selected = "none/-";
        std::string paths;
        for (const auto& path : connection_->pathSnapshots()) {
            if (path.selected) {
                selected = (path.isRelay ? "relay/" : "direct/") + path.remoteAddress;
            }
            paths += (paths.empty() ? "" : ",") + path.remoteAddress + "/" +
                     std::to_string(path.stats.packetsSent) + "/" +
                     std::to_string(path.stats.packetsReceived);
        }
        line << " selected=" << selected << " answer=" << answer << " paths=" << paths;
        return line.str();
    }

    P2P::Endpoint& endpoint_;
    std::string ticket_;
    std::string protocol_;
    bool awaitOnline_;
    Clock::time_point started_{};
    Clock::time_point mark_{};
    std::optional<P2P::Connection> connection_;
};
