/*
 * Runs the server side of one client connection. start() builds the connection, registers it and
 * spawns a read loop that feeds bytes to the HTTP parser, whose callbacks hand each request's
 * head, body and end to the handler. The handler's answer parts are framed into outgoing_, and
 * flush() passes them to the socket write queue. A request that arrives before the previous answer
 * has ended pauses the parser, and its bytes wait in held_ until finishExchange() posts
 * parseHeld(). One timer enforces the head and idle deadlines. Closing goes through close(), which
 * first lets pending output drain, or closeNow(), which acts at once; handleClose runs once.
 */
#include "MacHostCore/Proxy/ClientConnection.hpp"

#include "MacHostCore/Proxy/ConnectionRegistry.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <array>
#include <limits>
#include <utility>

namespace MacHostCore {

namespace {
// With as_tuple, each awaited read yields (error, count) instead of throwing, so a failed read
// ends the loop through closeNow().
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
// The largest tick value marks a connection that is busy or evicted. The registry only picks an
// idleSince below this value, so such a connection is never chosen.
constexpr auto busyTicks = std::numeric_limits<ClientConnection::IdleTicks>::max();

ClientConnection::IdleTicks nowTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

void ClientConnection::start(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler,
                             std::shared_ptr<const Shared> shared) {
    // The connection is created before admission because the registry stores it weakly. When
    // admission is refused, the last shared_ptr goes out of scope here and the socket closes with
    // it.
    auto connection = std::make_shared<ClientConnection>(std::move(socket), std::move(handler),
                                                         std::move(shared));
    if (!connection->shared_->registry->admit(connection)) {
        return; // every connection is busy: this one closes at once
    }
    connection->output_.setOwner(connection);
    // phase_ starts at awaitingHead, so the first head must arrive within headTimeout.
    connection->armDeadline(connection->limits_.headTimeout);
    auto executor = connection->executor();
    // The coroutine takes its own shared_ptr, which keeps the connection alive for as long as it
    // reads.
    asio::co_spawn(executor, connection->readLoop(connection), asio::detached);
}

ClientConnection::ClientConnection(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler,
                                   std::shared_ptr<const Shared> shared)
    : socket_(std::move(socket)), handler_(std::move(handler)), shared_(std::move(shared)),
      limits_(shared_->limits),
      parser_(HttpParser::Kind::request, *this, limits_.maxHeadBytes, limits_.maxHeaderLines),
      output_(socket_, Platform::SocketWriteQueue::Completion::atOnce),
      inputChanged_(socket_.get_executor()), deadlineTimer_(socket_.get_executor()),
      idleSince_(nowTicks()) {
}

ClientConnection::~ClientConnection() {
    // Erases nothing when closeNow() already removed the connection or admission refused it.
    shared_->registry->remove(*this);
}

asio::awaitable<void> ClientConnection::readLoop(std::shared_ptr<ClientConnection>) {
    std::array<char, 16384> buffer;
    while (!closing_ && !closed_) {
        if (output_.failed()) {
            closeNow(); // the client is gone
            break;
        }
        // A client that does not take its answers gets no more read: what it sends would only
        // pile up answers here.
        if (output_.pendingBytes() >= limits_.clientOutputBound) {
            co_await output_.waitBelow(limits_.clientOutputBound);
            continue;
        }
        // held_ only grows while the parser is paused. Past heldInputBound, or while the handler
        // holds input, the loop waits until wakeReader() or closeNow() notifies it.
        if (inputHeld_ || held_.size() >= limits_.heldInputBound) {
            co_await inputChanged_.wait();
            continue;
        }
        // Reading goes on while an answer is written, so a client that leaves is noticed at once.
        auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), tupled);
        if (error) {
            closeNow();
            break;
        }
        // accept() returns false once the connection is closing or the request failed to parse.
        if (!accept(std::string_view(buffer.data(), count))) {
            break;
        }
    }
}

bool ClientConnection::accept(std::string_view bytes) {
    if (closing_ || closed_) {
        return false;
    }
    // Bytes behind held input join the end of it, so they cannot overtake it.
    if (paused_ || !held_.empty()) {
        held_.append(bytes);
        return true;
    }
    return parse(bytes);
}

bool ClientConnection::parse(std::string_view bytes) {
    if (phase_ == Phase::idle) {
        enterPhase(Phase::awaitingHead);
    }
    const auto result = parser_.execute(bytes);
    if (result.status == HttpParser::Status::failed) {
        failParse();
        return false;
    }
    if (result.status == HttpParser::Status::paused) {
        // A pause comes from onEnd returning false. The bytes past `consumed` belong to the next
        // request. held_ is always empty at this point, because accept() only parses when it is
        // empty and parseHeld() moves it out first.
        held_.assign(bytes.substr(result.consumed));
    }
    // This runs after every parse that did not fail, paused or not, so the handler can send
    // everything this input produced in one write.
    handler_->handleInputParsed(*this);
    return true;
}

void ClientConnection::parseHeld() {
    while (!paused_ && !held_.empty() && !closing_ && !closed_) {
        // held_ is moved out first because parse() may store new leftovers in it during the call.
        const std::string input = std::exchange(held_, {});
        if (!parse(input)) {
            break;
        }
    }
    wakeReader();
}

void ClientConnection::failParse() {
    // A 400 is written only while no answer head has gone out; otherwise it would land in the
    // middle of an answer.
    if (!answerStarted_) {
        outgoing_.append(
            "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        flush();
    }
    handler_->handleError(*this);
    // close() lets the queued 400 drain before the socket closes.
    close();
}

void ClientConnection::onRequestHead(HttpRequestHead&& head) {
    enterPhase(Phase::busy);
    awaitingAnswer_ = true;
    requestComplete_ = false;
    answerStarted_ = false;
    // An evicted connection still answers this request, then closes.
    requestKeepAlive_ = parser_.keepAlive() && !evicted_;
    requestIsHead_ = head.method == "HEAD";
    legacyClient_ = head.versionMajor == 1 && head.versionMinor == 0;
    handler_->handleHead(*this, std::move(head));
}

void ClientConnection::onResponseHead(HttpResponseHead&&) {
}

void ClientConnection::onBody(std::string_view bytes) {
    handler_->handleBody(*this, bytes);
}

bool ClientConnection::onEnd(HeaderFields&&) {
    requestComplete_ = true;
    handler_->handleEnd(*this);
    if (closing_ || closed_) {
        return false;
    }
    if (awaitingAnswer_) {
        paused_ = true; // the next request waits until this answer's end is written
        return false;
    }
    // The answer already ended during handleEnd, so the exchange is over without pausing the
    // parser.
    finishExchange();
    return true;
}

void ClientConnection::writeHead(HttpResponseHead head) {
    if (closing_ || closed_) {
        return;
    }
    // Interim 1xx answers, except 101, reach only HTTP/1.1 clients. They leave answerStarted_
    // false, because the final head still follows.
    if (head.status >= 100 && head.status < 200 && head.status != 101) {
        if (!legacyClient_) {
            head.appendTo(outgoing_); // interim answer, the final head follows
        }
        return;
    }
    answerFraming_ = prepareResponseFraming(head, requestIsHead_, !legacyClient_);
    answerStarted_ = true;
    // A body that ends only at close cannot be followed by another request.
    if (answerFraming_ == BodyFraming::untilClose) {
        requestKeepAlive_ = false;
    }
    // The handler's Connection field is replaced by the connection's own decision. For example, a
    // keep-alive HTTP/1.0 request gets "Connection: keep-alive".
    removeHeaders(head.headers, "Connection");
    if (!requestKeepAlive_) {
        head.headers.push_back({"Connection", "close"});
    } else if (legacyClient_) {
        head.headers.push_back({"Connection", "keep-alive"});
    }
    head.appendTo(outgoing_);
}

void ClientConnection::writeBody(std::string_view bytes) {
    if (closing_ || closed_) {
        return;
    }
    appendBodyPart(outgoing_, answerFraming_, bytes);
}

void ClientConnection::writeEnd(const HeaderFields& trailers) {
    if (closing_ || closed_) {
        return;
    }
    appendBodyEnd(outgoing_, answerFraming_, trailers);
    answerStarted_ = false;
    awaitingAnswer_ = false;
    // Without keep-alive, the connection closes after the written end drains, and no further
    // request is parsed.
    if (!requestKeepAlive_) {
        close();
        return;
    }
    // While the request body is still arriving, onEnd() finishes the exchange later; the next
    // request starts only after both ends.
    if (requestComplete_) {
        finishExchange();
    }
}

void ClientConnection::finishExchange() {
    enterPhase(Phase::idle);
    if (paused_) {
        paused_ = false;
        parser_.resume();
    }
    if (!held_.empty()) {
        // Not from inside the handler's call: the next request starts on a clean stack.
        asio::post(executor(), [self = shared_from_this()] { self->parseHeld(); });
    }
}

void ClientConnection::flush() {
    if (!outgoing_.empty()) {
        // Everything collected since the last flush becomes one write to the queue.
        output_.write(std::exchange(outgoing_, {}));
    }
    output_.flush();
}

asio::awaitable<void> ClientConnection::waitUntilWritable() {
    co_await output_.waitBelow(limits_.clientOutputBound);
}

std::shared_ptr<ClientConnection::RelayBuffer> ClientConnection::relayBuffer() {
    // Created on first use and kept for the connection's life; a holder of the shared_ptr keeps
    // the buffer alive even past the connection.
    if (!relayBuffer_) {
        relayBuffer_ = std::make_shared<RelayBuffer>();
    }
    return relayBuffer_;
}

void ClientConnection::releaseInput() {
    inputHeld_ = false;
    wakeReader();
}

void ClientConnection::enterPhase(Phase phase) {
    phase_ = phase;
    switch (phase) {
    case Phase::busy:
        idleSince_.store(busyTicks, std::memory_order_relaxed);
        break;
    case Phase::idle:
        // An evicted connection keeps the largest value, so the registry does not pick it a second
        // time.
        idleSince_.store(evicted_ ? busyTicks : nowTicks(), std::memory_order_relaxed);
        armDeadline(limits_.idleTimeout);
        break;
    case Phase::awaitingHead:
        armDeadline(limits_.headTimeout);
        break;
    }
}

// One timer per connection, re-armed only when the deadline moves earlier; a later deadline is
// picked up when the timer fires.
void ClientConnection::armDeadline(std::chrono::steady_clock::duration after) {
    deadline_ = std::chrono::steady_clock::now() + after;
    // For example, while armed for a 60 s idle deadline, a 10 s head deadline re-arms the timer. A
    // later deadline only updates deadline_, and the aborted old wait returns early.
    if (deadlineArmed_ && deadlineTimer_.expiry() <= deadline_) {
        return;
    }
    deadlineArmed_ = true;
    deadlineTimer_.expires_at(deadline_);
    deadlineTimer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        if (error == asio::error::operation_aborted) {
            return; // re-armed earlier, or the connection ended
        }
        if (auto self = weak.lock()) {
            self->onDeadline();
        }
    });
}

void ClientConnection::onDeadline() {
    deadlineArmed_ = false;
    if (closed_ || phase_ == Phase::busy) {
        return; // the next change of phase arms it again
    }
    // The timer can fire at an older, earlier expiry after deadline_ has moved later; it then
    // waits out the rest.
    if (std::chrono::steady_clock::now() < deadline_) {
        const auto remaining = deadline_ - std::chrono::steady_clock::now();
        armDeadline(remaining);
        return;
    }
    closeNow(); // no head in time, or idle too long: nothing is owed to this client
}

void ClientConnection::markEvicted() {
    evicted_ = true;
    // This is called under the registry's lock, so the next admission skips this connection before
    // its loop has run evictWhenIdle().
    idleSince_.store(busyTicks, std::memory_order_relaxed);
}

void ClientConnection::evictWhenIdle() {
    // Posted because the registry calls this from any thread, and the connection's state is
    // touched only on its own loop.
    asio::post(executor(), [self = shared_from_this()] {
        if (self->phase_ == Phase::busy) {
            // A busy connection finishes its current answer and then closes, since writeHead() or
            // writeEnd() sees that keep-alive is off.
            self->requestKeepAlive_ = false;
        } else {
            self->closeNow();
        }
    });
}

void ClientConnection::close() {
    if (closing_ || closed_) {
        return;
    }
    // closing_ stops reading and further writes at once, while output already queued still goes
    // out.
    closing_ = true;
    wakeReader();
    flush();
    // Held weakly: the write under way keeps the connection alive until it ends, and a strong
    // hold kept in the connection's own queue would outlive a loop stopped before that.
    output_.whenIdle([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->closeNow();
    });
}

void ClientConnection::closeNow() {
    if (closed_) {
        return;
    }
    // Set first, so the shutdown, the registry removal and handleClose run only once.
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    inputChanged_.notify();
    deadlineTimer_.cancel();
    shared_->registry->remove(*this);
    handler_->handleClose(*this);
}

} // namespace MacHostCore
