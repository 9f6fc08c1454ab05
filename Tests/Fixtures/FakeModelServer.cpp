/*
 * Runs a small HTTP/1.1 server on the loopback address, on its own thread and io_context, for
 * tests. It answers each request path with a configurable FakeReply and records every request it
 * receives. Core holds the state both threads share: the reply table, the recorded requests, and
 * counts of cancelled answers, closed connections and sent bytes. One mutex guards this state, and
 * the test-side wait methods sleep on one condition variable. Each accepted socket becomes a
 * Connection with a read loop that queues parsed requests and an answer loop that serves them in
 * order. The answer loop shapes status, framing, delays, pauses and injected faults from the
 * reply.
 */
#include "FakeModelServer.hpp"

#include "HttpMessageReader.hpp"
#include "Platform/AsciiCase.hpp"
#include "Platform/HttpReasonPhrase.hpp"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Fixtures {

using asio::ip::tcp;

// Makes asio operations return their error code in a tuple instead of throwing, so loops can test
// and branch on it.
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);

namespace {

// The fixture names every status it sends, even one without a usual phrase.
std::string_view reasonOf(int status) {
    // Falls back to "Status" when the library has no phrase for the code.
    const auto phrase = Platform::reasonPhrase(status);
    return phrase.empty() ? "Status" : phrase;
}

// Drops the query, so "/api/tags?x=1" looks up "/api/tags"; with no '?' find gives npos and the
// whole target is kept.
std::string pathOf(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

// A status line and header lines, without the blank line that ends the head.
std::string headLines(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    return head;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return firstHeaderValue(headers, name);
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    return Fixtures::headerCount(headers, name);
}

// Sets no headers and puts the whole body into one part; the framing is left as FakeReply's
// default.
FakeReply FakeReply::json(std::string body, int status) {
    FakeReply reply;
    reply.status = status;
    reply.parts = {std::move(body)};
    return reply;
}

// The same as json() plus a plain-text content type.
FakeReply FakeReply::text(std::string body, int status) {
    FakeReply reply = json(std::move(body), status);
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return reply;
}

// Every line gets its own "\n" and becomes its own chunk, so pauses and delays fall between lines.
FakeReply FakeReply::ndjson(std::vector<std::string> lines, int status) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/x-ndjson"}};
    reply.framing = Framing::chunked;
    for (auto& line : lines) {
        reply.parts.push_back(std::move(line) + "\n");
    }
    return reply;
}

// Wraps each event as "data: <event>" followed by a blank line, one chunk per event.
FakeReply FakeReply::sse(std::vector<std::string> events) {
    FakeReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.framing = Framing::chunked;
    for (const auto& event : events) {
        reply.parts.push_back("data: " + event + "\n\n");
    }
    return reply;
}

// Each name fills both "name" and "model", next to fixed metadata.
FakeReply FakeReply::tags(const std::vector<std::string>& models) {
    auto list = nlohmann::json::array();
    for (const auto& name : models) {
        list.push_back({{"name", name},
                        {"model", name},
                        {"modified_at", "2026-01-01T00:00:00Z"},
                        {"size", 2019393189},
                        {"digest", "a80c4f17acd5"},
                        {"details",
                         {{"format", "gguf"},
                          {"family", "llama"},
                          {"parameter_size", "3.2B"},
                          {"quantization_level", "Q4_K_M"}}}});
    }
    return json(nlohmann::json{{"models", list}}.dump());
}

// The context length goes under "<family>.context_length", for example "llama.context_length" for
// family "llama", and is left out when not given.
FakeReply FakeReply::show(const std::vector<std::string>& capabilities, std::string family,
                          std::string parameterSize, std::string quantization,
                          std::optional<std::int64_t> contextLength) {
    nlohmann::json modelInfo = nlohmann::json::object();
    modelInfo["general.architecture"] = family;
    if (contextLength) {
        modelInfo[family + ".context_length"] = *contextLength;
    }
    nlohmann::json body{{"capabilities", capabilities},
                        {"details",
                         {{"format", "gguf"},
                          {"family", family},
                          {"parameter_size", parameterSize},
                          {"quantization_level", quantization}}},
                        {"model_info", modelInfo}};
    return json(body.dump());
}

std::string chatLine(std::string_view content, std::string_view thinking, std::string_view model) {
    nlohmann::json message{{"role", "assistant"}, {"content", content}};
    // Thinking is added only when non-empty, so chatLine("", "x") yields an empty content with
    // thinking "x".
    if (!thinking.empty()) {
        message["thinking"] = thinking;
    }
    return nlohmann::json{{"model", model},
                          {"created_at", "2026-01-01T00:00:00Z"},
                          {"message", message},
                          {"done", false}}
        .dump();
}

// Each statistic is written only when given, which lets tests build done lines with missing
// counts.
std::string chatDoneLine(std::optional<std::int64_t> evalCount,
                         std::optional<std::int64_t> evalDuration,
                         std::optional<std::int64_t> totalDuration, std::string_view model) {
    nlohmann::json line{{"model", model},
                        {"created_at", "2026-01-01T00:00:00Z"},
                        {"message", {{"role", "assistant"}, {"content", ""}}},
                        {"done", true},
                        {"done_reason", "stop"}};
    if (evalCount) {
        line["eval_count"] = *evalCount;
    }
    if (evalDuration) {
        line["eval_duration"] = *evalDuration;
    }
    if (totalDuration) {
        line["total_duration"] = *totalDuration;
    }
    return line.dump();
}

std::string completionChunk(std::string_view content, bool last, std::string_view model) {
    // finish_reason is null on every chunk except the last.
    nlohmann::json choice{{"index", 0},
                          {"delta", {{"role", "assistant"}, {"content", content}}},
                          {"finish_reason", last ? nlohmann::json("stop") : nlohmann::json()}};
    return nlohmann::json{{"id", "chatcmpl-1"},
                          {"object", "chat.completion.chunk"},
                          {"created", 1767225600},
                          {"model", model},
                          {"choices", {choice}}}
        .dump();
}

namespace {

// Every server starts with these routes answered, before any setReply.
std::map<std::string, FakeReply> defaultReplies() {
    std::map<std::string, FakeReply> replies;
    replies["/api/tags"] = FakeReply::tags({"llama3.2:latest", "qwen3:8b"});
    replies["/api/show"] = FakeReply::show({"completion", "tools"});
    replies["/api/chat"] = FakeReply::ndjson({chatLine("", "Thinking it over."), chatLine("Hello"),
                                              chatLine(", world."), chatDoneLine()});
    replies["/v1/chat/completions"] =
        FakeReply::sse({completionChunk("Hello"), completionChunk(", world.", true), "[DONE]"});
    return replies;
}

} // namespace

class Connection;

// Everything the server thread and the test thread share, plus the server's own loop.
class FakeModelServer::Core {
public:
    // The accept loop is spawned before the thread starts so that io_context::run has work and
    // does not return at once. The port read back from the acceptor is the one actually bound.
    explicit Core(std::uint16_t port) : replies_(defaultReplies()) {
        acceptor_.emplace(*io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        port_ = acceptor_->local_endpoint().port();
        asio::co_spawn(*io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this] { io_->run(); });
    }

    ~Core() { stop(); }

    std::uint16_t port() const { return port_; }

    // The joinable check makes a second call a no-op, as happens when stop() is followed by the
    // destructor. Resetting io_ last destroys the suspended coroutines, and with them their
    // connections, after the thread has stopped running them.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        io_->stop();
        thread_.join();
        acceptor_.reset();
        io_.reset(); // destroys every connection and pending answer
    }

    // Runs `task` on the server thread; nothing once the server has stopped.
    template <typename Task>
    void post(Task&& task) {
        // Once stop() has reset io_, posted tasks are dropped.
        if (io_) {
            asio::post(*io_, std::forward<Task>(task));
        }
    }

    // Shared with the test thread.
    FakeReply replyFor(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = replies_.find(path);
        return found != replies_.end() ? found->second : FakeReply::text("404 page not found", 404);
    }

    void setReply(std::string path, FakeReply reply) {
        std::lock_guard lock(mutex_);
        replies_[std::move(path)] = std::move(reply);
    }

    // The notify wakes waitForRequest on the test thread.
    void record(RecordedRequest request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }

    void noteCancelled() {
        std::lock_guard lock(mutex_);
        ++cancelled_;
        changed_.notify_all();
    }

    void noteClosed() {
        std::lock_guard lock(mutex_);
        ++closed_;
        changed_.notify_all();
    }

    void noteSent(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        sent_ += bytes;
        changed_.notify_all();
    }

    // The *Locked accessors expect the mutex held, so they are called only inside read() or a
    // waitFor predicate.
    template <typename Read>
    auto read(Read&& reader) const {
        std::lock_guard lock(mutex_);
        return reader();
    }

    template <typename Predicate>
    bool waitFor(std::chrono::milliseconds timeout, Predicate&& done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, done);
    }

    const std::vector<RecordedRequest>& requestsLocked() const { return requests_; }
    std::size_t cancelledLocked() const { return cancelled_; }
    std::size_t closedLocked() const { return closed_; }
    std::size_t sentLocked() const { return sent_; }

    // Pause gate; used on the server thread only.
    std::size_t takePauseTicket() { return pauseTickets_++; }
    bool isReleased(std::size_t ticket) const { return ticket < releases_; }
    void release();
    // Expired entries are pruned on each insert, so the list holds little more than the live
    // connections.
    void track(std::weak_ptr<Connection> connection) {
        std::erase_if(connections_, [](const auto& c) { return c.expired(); });
        connections_.push_back(std::move(connection));
    }

private:
    asio::awaitable<void> acceptLoop();

    std::unique_ptr<asio::io_context> io_ = std::make_unique<asio::io_context>();
    std::optional<tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, FakeReply> replies_;
    std::vector<RecordedRequest> requests_;
    std::size_t cancelled_ = 0;
    std::size_t closed_ = 0;
    std::size_t sent_ = 0;

    std::size_t pauseTickets_ = 0;
    std::size_t releases_ = 0;
    std::vector<std::weak_ptr<Connection>> connections_;
};

namespace {
// A timer parked at the maximum time point ends its wait only when cancelled.
asio::steady_timer::time_point never() {
    return asio::steady_timer::time_point::max();
}
} // namespace

// One accepted connection: a reader that parses requests and notices the client leaving, and an
// answerer that serves the parsed requests in order.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The reader's callbacks capture this; the reader is a member, so they never outlive the
    // connection.
    Connection(FakeModelServer::Core& core, tcp::socket socket)
        : core_(core), socket_(std::move(socket)), wake_(socket_.get_executor()),
          reader_(HttpMessageReader::Kind::requests,
                  {.headRead = [this](const HttpMessage& head) { return headRead(head); },
                   .messageRead =
                       [this](HttpMessage request, bool keepAlive) {
                           requestRead(std::move(request), keepAlive);
                       }}) {}

    // Runs when both loops have finished and released their shared pointers, so each connection is
    // counted once.
    ~Connection() { core_.noteClosed(); }

    // The timer is parked before either loop starts, so the first wait blocks until a cancel. Each
    // loop holds a shared pointer, which keeps the connection alive until both end.
    void start() {
        wake_.expires_at(never());
        asio::co_spawn(socket_.get_executor(), readLoop(shared_from_this()), asio::detached);
        asio::co_spawn(socket_.get_executor(), answerLoop(shared_from_this()), asio::detached);
    }

    void wake() { wake_.cancel(); }

private:
    struct Pending {
        RecordedRequest request;
        bool keepAlive;
    };

    // Owes the client a "100 Continue" when it asks for one.
    bool headRead(const HttpMessage& head) {
        const auto expect = firstHeaderValue(head.headers, "Expect");
        if (expect && Platform::equalsIgnoringCase(*expect, "100-continue")) {
            owesContinue_ = true;
            wake_.cancel();
        }
        return false;
    }

    // The request is recorded before it is queued, so waitForRequest can see it before any answer
    // bytes go out.
    void requestRead(HttpMessage message, bool keepAlive) {
        RecordedRequest request{std::move(message.method), std::move(message.target),
                                std::move(message.version), std::move(message.headers),
                                std::move(message.body)};
        core_.record(request);
        queue_.push_back({std::move(request), keepAlive});
        owesContinue_ = false; // the body came without it
        wake_.cancel();
    }

    // Ends on a socket error or when the reader rejects the bytes. A close by the server also
    // makes the read fail, and closedByServer_ keeps that from counting as the client leaving.
    asio::awaitable<void> readLoop(std::shared_ptr<Connection>) {
        std::array<char, 16384> buffer;
        for (;;) {
            auto [error, n] = co_await socket_.async_read_some(asio::buffer(buffer), tupled);
            if (error) {
                break;
            }
            if (!reader_.read({buffer.data(), n})) {
                break;
            }
        }
        if (!closedByServer_) {
            clientLeft();
        }
    }

    // The client closed or reset the connection.
    void clientLeft() {
        if (closed_) {
            return;
        }
        if (answering_ || !queue_.empty()) {
            core_.noteCancelled();
        }
        close();
    }

    asio::awaitable<void> answerLoop(std::shared_ptr<Connection>) {
        // "100 Continue" is sent only when the queue is empty, so it can never land inside an
        // earlier request's answer.
        while (!closed_) {
            if (queue_.empty() && owesContinue_) {
                // Every earlier request is answered; the one whose head arrived waits for this.
                owesContinue_ = false;
                co_await send(headLines(100, {}) + "\r\n");
                continue;
            }
            if (queue_.empty()) {
                co_await waitUntil(never(),
                                   [this] { return closed_ || !queue_.empty() || owesContinue_; });
                continue;
            }
            auto pending = std::move(queue_.front());
            queue_.pop_front();
            answering_ = true;
            bool keepOpen = co_await answer(pending.request);
            answering_ = false;
            // The connection closes when the answer requires it or the client did not ask to keep
            // it alive.
            if (!keepOpen || !pending.keepAlive) {
                closedByServer_ = true;
                close();
            }
        }
    }

    // Waits until `ready` holds or `deadline` passes; false when the connection ended first.
    template <typename Ready>
    asio::awaitable<bool> waitUntil(asio::steady_timer::time_point deadline, Ready ready) {
        // The condition is checked again after every wake, because one timer serves every signal
        // and a cancel may be meant for another reason. Gives back false if the connection closed
        // first.
        while (!ready() && !closed_ && std::chrono::steady_clock::now() < deadline) {
            wake_.expires_at(deadline);
            co_await wake_.async_wait(tupled);
        }
        co_return !closed_;
    }

    asio::awaitable<bool> sleepFor(std::chrono::milliseconds delay) {
        // A zero delay skips the timer and only reports whether the connection is still open.
        if (delay.count() == 0) {
            co_return !closed_;
        }
        co_return co_await waitUntil(std::chrono::steady_clock::now() + delay,
                                     [] { return false; });
    }

    asio::awaitable<bool> send(std::string bytes) {
        // The bytes written are counted even when the write fails part-way, and any write error is
        // treated as the client leaving.
        auto [error, n] = co_await asio::async_write(socket_, asio::buffer(bytes), tupled);
        core_.noteSent(n);
        if (error) {
            clientLeft();
        }
        co_return !error && !closed_;
    }

    // Serves one request; false when the connection must end afterwards.
    asio::awaitable<bool> answer(const RecordedRequest& request) {
        using Fault = FakeReply::Fault;
        using Framing = FakeReply::Framing;
        const FakeReply reply = core_.replyFor(pathOf(request.target));

        // This fault closes the connection without sending a single byte.
        if (reply.fault == Fault::dieBeforeHead) {
            co_return false;
        }
        if (reply.fault == Fault::hangBeforeHead) {
            // Hangs until the connection closes, because the predicate never holds.
            co_await waitUntil(never(), [] { return false; });
            co_return false;
        }
        if (!co_await sleepFor(reply.headDelay)) {
            co_return false;
        }

        // Interim responses go out as bare heads before the final one.
        for (const auto& interim : reply.interim) {
            if (!co_await send(headLines(interim.status, interim.headers) + "\r\n")) {
                co_return false;
            }
        }
        std::string head = headLines(reply.status, reply.headers);
        switch (reply.framing) {
        case Framing::contentLength: {
            // The Content-Length header is the sum of all part sizes.
            std::size_t length = 0;
            for (const auto& part : reply.parts) {
                length += part.size();
            }
            head += "Content-Length: " + std::to_string(length) + "\r\n";
            break;
        }
        case Framing::chunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        case Framing::untilClose:
            head += "Connection: close\r\n";
            break;
        }
        head += "\r\n";
        if (!co_await send(std::move(head))) {
            co_return false;
        }
        // A HEAD answer stops after the head, and the connection stays open unless the framing
        // ends with the close.
        if (request.method == "HEAD") {
            co_return reply.framing != Framing::untilClose;
        }

        const bool afterPartsFault =
            reply.fault == Fault::hangAfterParts || reply.fault == Fault::dieAfterParts;
        // Fires when the count of parts written equals faultAfterParts. A hang fault first waits
        // until the connection closes, and either fault then ends the answer with false.
        auto faultAt = [&](std::size_t written) -> asio::awaitable<bool> {
            if (afterPartsFault && written == reply.faultAfterParts) {
                if (reply.fault == Fault::hangAfterParts) {
                    co_await waitUntil(never(), [] { return false; });
                }
                co_return true;
            }
            co_return false;
        };

        // written counts every part handled, including skipped empty ones and repeats, so with
        // repeatParts it grows past parts.size(), and the pause and fault checks compare against
        // it.
        std::size_t written = 0;
        for (std::size_t index = 0; !reply.parts.empty() && index < reply.parts.size();) {
            if (co_await faultAt(written)) {
                co_return false;
            }
            // With pauseBeforePart 2 and three parts, the first two are sent and the third waits
            // for its ticket's release.
            if (reply.pauseBeforePart && *reply.pauseBeforePart == written) {
                const std::size_t ticket = core_.takePauseTicket();
                if (!co_await waitUntil(never(), [&] { return core_.isReleased(ticket); })) {
                    co_return false;
                }
            }
            // partDelay applies only between parts, never before the first.
            if (written > 0 && !co_await sleepFor(reply.partDelay)) {
                co_return false;
            }
            const std::string& part = reply.parts[index];
            std::string bytes;
            if (reply.framing == Framing::chunked) {
                if (part.empty()) {
                    ++written;
                    ++index;
                    continue; // an empty chunk would end the body
                }
                char size[20];
                // The size is written in hex; a 26-byte part gets the prefix "1a\r\n".
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                bytes = size + part + "\r\n";
            } else {
                bytes = part;
            }
            if (!co_await send(std::move(bytes))) {
                co_return false;
            }
            ++written;
            ++index;
            // When repeatParts is set the index wraps to the start, so the body never ends on its
            // own and only a send failure, a close or a fault stops it.
            if (reply.repeatParts && index == reply.parts.size()) {
                index = 0;
            }
        }
        if (co_await faultAt(written)) {
            co_return false;
        }
        // The zero-size chunk ends a chunked body.
        if (reply.framing == Framing::chunked && !co_await send("0\r\n\r\n")) {
            co_return false;
        }
        co_return reply.framing != Framing::untilClose;
    }

    // Calling it again does nothing, and socket errors are ignored. Cancelling the timer wakes any
    // wait in the answer loop, and the closed socket makes the pending read fail, which ends the
    // read loop.
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        wake_.cancel();
    }

    FakeModelServer::Core& core_;
    tcp::socket socket_;
    asio::steady_timer wake_;
    HttpMessageReader reader_;
    std::deque<Pending> queue_;
    // clientLeft reads this to tell a cancelled answer from an idle close.
    bool answering_ = false;
    bool owesContinue_ = false; // a request asked for "100 Continue" and has not had it yet
    bool closed_ = false;
    // Set before the server's own close, so the read loop does not report the client as leaving.
    bool closedByServer_ = false;
};

// Runs on the server thread. Every live connection is woken, since any of them may be waiting on a
// ticket, and each checks its own ticket again.
void FakeModelServer::Core::release() {
    ++releases_;
    for (const auto& weak : connections_) {
        if (auto connection = weak.lock()) {
            connection->wake();
        }
    }
}

asio::awaitable<void> FakeModelServer::Core::acceptLoop() {
    for (;;) {
        auto [error, socket] = co_await acceptor_->async_accept(tupled);
        if (error) {
            // operation_aborted means the acceptor was cancelled or closed, which ends the loop;
            // any other accept error is skipped and accepting goes on.
            if (error == asio::error::operation_aborted) {
                co_return;
            }
            continue;
        }
        // Turning off Nagle's algorithm sends each small part at once instead of merging it with
        // later ones, which the pause and burst timing relies on. A failure here is ignored.
        socket.set_option(tcp::no_delay(true), error);
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        track(connection);
        connection->start();
    }
}

FakeModelServer::FakeModelServer(std::uint16_t port) : core_(std::make_shared<Core>(port)) {
}

FakeModelServer::~FakeModelServer() {
    core_->stop();
}

std::uint16_t FakeModelServer::port() const {
    return core_->port();
}

std::string FakeModelServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void FakeModelServer::setReply(std::string path, FakeReply reply) {
    core_->setReply(std::move(path), std::move(reply));
}

void FakeModelServer::resume() {
    // The pause state is used only on the server thread, so the release is posted there instead of
    // run here.
    core_->post([core = core_.get()] { core->release(); });
}

void FakeModelServer::stop() {
    core_->stop();
}

std::vector<RecordedRequest> FakeModelServer::requests() const {
    return core_->read([&] { return core_->requestsLocked(); });
}

std::optional<RecordedRequest>
FakeModelServer::waitForRequest(std::size_t index, std::chrono::milliseconds timeout) const {
    // The index counts from 0 over every request this server has recorded; nullopt means the
    // timeout passed first.
    if (!core_->waitFor(timeout, [&] { return core_->requestsLocked().size() > index; })) {
        return std::nullopt;
    }
    // The request is copied out under the mutex.
    return core_->read([&] { return core_->requestsLocked()[index]; });
}

std::size_t FakeModelServer::cancelledAnswers() const {
    return core_->read([&] { return core_->cancelledLocked(); });
}

bool FakeModelServer::waitForCancelledAnswers(std::size_t count,
                                              std::chrono::milliseconds timeout) const {
    return core_->waitFor(timeout, [&] { return core_->cancelledLocked() >= count; });
}

std::size_t FakeModelServer::closedConnections() const {
    return core_->read([&] { return core_->closedLocked(); });
}

bool FakeModelServer::waitForClosedConnections(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
    return core_->waitFor(timeout, [&] { return core_->closedLocked() >= count; });
}

std::size_t FakeModelServer::sentBytes() const {
    return core_->read([&] { return core_->sentLocked(); });
}

bool FakeModelServer::waitForSentBytes(std::size_t count, std::chrono::milliseconds timeout) const {
    return core_->waitFor(timeout, [&] { return core_->sentLocked() >= count; });
}

} // namespace Fixtures
