#include "RelayCore/TcpRelay/RelayConnectionHandler.hpp"

#include "Platform/HeapTrimmer.hpp"
#include "RelayCore/Support/CloseSocket.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <algorithm>
#include <utility>
#include <variant>

namespace RelayCore {
namespace {

constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);
// The most one read takes from the socket.
constexpr std::size_t readChunkBytes = 16 * 1024;

} // namespace

RelayConnectionHandler::RelayConnectionHandler(asio::ip::tcp::socket socket,
                                               RelayCoordinator::Places places,
                                               std::shared_ptr<RelayCoordinator> coordinator,
                                               RelayForwardObserver onForward, RelayLimits limits,
                                               std::weak_ptr<Platform::HeapTrimmer> trimmer)
    : socket_(std::move(socket)), places_(std::move(places)), coordinator_(std::move(coordinator)),
      onForward_(std::move(onForward)), limits_(limits), trimmer_(std::move(trimmer)),
      tokenFrame_(limits.maxTokenBytes), writes_(socket_), deadline_(socket_.get_executor()) {
}

void RelayConnectionHandler::start() {
    // Reads are tried before waiting for readability, and must not block.
    std::error_code ignored;
    socket_.non_blocking(true, ignored);
    writes_.setOwner(weak_from_this());
    armDeadline(limits_.tokenTimeout);
    asio::co_spawn(
        socket_.get_executor(), [self = shared_from_this()] { return self->readLoop(); },
        asio::detached);
}

asio::awaitable<void> RelayConnectionHandler::readLoop() {
    while (!closed_) {
        auto [error, bytes] = co_await readAvailable();
        if (error == asio::error::eof && !closed_ && passEndOfInputOn()) {
            co_await whileOtherDirectionOpen();
            co_return;
        }
        if (error) {
            if (error != asio::error::eof && error != asio::error::operation_aborted) {
                errorCaught(error);
            }
            break;
        }
        channelRead(std::move(bytes));
        if (auto peer = peer_.lock(); peer && !closed_) {
            co_await peer->waitForRoom();
        }
    }
    channelInactive();
}

bool RelayConnectionHandler::passEndOfInputOn() {
    if (auto peer = peer_.lock(); paired_ && peer) {
        inputEnded_ = true;
        peer->endOutputAfterDrain();
    } else if (paired_ || !token_ || coordinator_->cancelIfWaiting(*token_, *this)) {
        // Never paired (or the partner is gone): a half-close cannot be told from a close here,
        // and a connection that waits for nobody must not hold its token.
        return false;
    } else {
        // A partner has claimed this connection and its attachPeer is on its way: that passes
        // the end on, after what is pending.
        inputEnded_ = true;
    }
    if (outputEnded_) {
        close();
    }
    return true;
}

asio::awaitable<void> RelayConnectionHandler::whileOtherDirectionOpen() {
    // Only the socket's error state is watched: a reset means the client has gone altogether
    // (a write to it failed), so its partner has no one left to talk to.
    co_await socket_.async_wait(asio::socket_base::wait_error, withErrorCode);
    if (!closed_) {
        close();
        if (auto peer = peer_.lock()) {
            peer->closeAfterDrain();
        }
    }
}

void RelayConnectionHandler::endOutputAfterDrain() {
    if (closed_ || closing_ || outputEnding_) {
        return;
    }
    outputEnding_ = true;
    asio::co_spawn(socket_.get_executor(), shutdownSendingAfterDrain(), asio::detached);
}

asio::awaitable<void> RelayConnectionHandler::shutdownSendingAfterDrain() {
    const auto self = shared_from_this();
    while (!writes_.idle() && !closed_) {
        co_await writes_.progress();
    }
    if (closed_) {
        co_return;
    }
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    outputEnded_ = true;
    if (inputEnded_) {
        close(); // both directions are done
    }
}

asio::awaitable<std::tuple<std::error_code, RelayConnectionHandler::Buffer>>
RelayConnectionHandler::readAvailable() {
    // A buffer is taken only for bytes that have arrived, sized to them: a connection that waits
    // for its partner, or a quiet pair, holds no read buffer.
    for (;;) {
        std::error_code error;
        const std::size_t available = socket_.available(error);
        if (!error && available > 0) {
            Buffer bytes(std::min(available, readChunkBytes));
            bytes.resize(socket_.read_some(asio::buffer(bytes), error));
            co_return std::tuple(error, std::move(bytes));
        }
        // Nothing queued: the end of input or an error shows on a read at once; otherwise wait.
        std::uint8_t byte = 0;
        const std::size_t count = socket_.read_some(asio::buffer(&byte, 1), error);
        if (error != asio::error::would_block) {
            co_return std::tuple(error, count == 1 ? Buffer{byte} : Buffer());
        }
        std::tie(error) = co_await socket_.async_wait(asio::socket_base::wait_read, withErrorCode);
        if (error) {
            co_return std::tuple(error, Buffer());
        }
    }
}

void RelayConnectionHandler::channelRead(Buffer bytes) {
    if (token_) {
        forward(std::move(bytes));
        return;
    }
    auto result = tokenFrame_.push(bytes);
    if (std::holds_alternative<TokenFrameReader::TokenTooLong>(result)) {
        close();
    } else if (auto* frame = std::get_if<TokenFrameReader::TokenFrame>(&result)) {
        takeToken(std::move(*frame));
    }
}

void RelayConnectionHandler::channelInactive() {
    if (token_) {
        coordinator_->cancelIfWaiting(*token_, *this);
    }
    close();
    if (auto peer = peer_.lock()) {
        peer->closeAfterDrain();
    }
}

void RelayConnectionHandler::errorCaught(const std::error_code&) {
    close();
}

void RelayConnectionHandler::takeToken(TokenFrameReader::TokenFrame frame) {
    token_ = std::move(frame.token);
    if (!frame.rest.empty()) {
        keepPending(std::move(frame.rest));
    }
    if (closed_) {
        return;
    }
    armDeadline(limits_.partnerTimeout);
    registerToken();
}

void RelayConnectionHandler::registerToken() {
    auto self = shared_from_this();
    auto partner = coordinator_->claimPartnerOrWait(*token_, self);
    if (!partner) {
        return;
    }
    attachPeer(partner);
    asio::post(partner->socket_.get_executor(),
               [partner, self = std::move(self)] { partner->attachPeer(self); });
}

void RelayConnectionHandler::attachPeer(const std::shared_ptr<RelayConnectionHandler>& partner) {
    if (closed_) {
        // Paired with a connection that ended meanwhile: its partner has no one to talk to.
        partner->closeAfterDrain();
        return;
    }
    peer_ = partner;
    paired_ = true;
    places_.unpaired.release();
    lastRelayed_ = std::chrono::steady_clock::now();
    armDeadline(limits_.idleTimeout);
    for (auto& buffer : pending_) {
        deliver(std::move(buffer), *partner);
    }
    dropPending();
    if (inputEnded_) {
        partner->endOutputAfterDrain();
    }
}

void RelayConnectionHandler::forward(Buffer buffer) {
    if (!paired_) {
        keepPending(std::move(buffer));
    } else if (auto peer = peer_.lock()) {
        deliver(std::move(buffer), *peer);
    }
}

void RelayConnectionHandler::deliver(Buffer buffer, RelayConnectionHandler& to) {
    if (onForward_) {
        onForward_(buffer);
    }
    lastRelayed_ = to.lastRelayed_ = std::chrono::steady_clock::now();
    to.enqueueWrite(std::move(buffer));
}

void RelayConnectionHandler::keepPending(Buffer buffer) {
    if (buffer.size() > limits_.maxPendingBytes - pendingBytes_ ||
        !coordinator_->holdPendingBytes(buffer.size())) {
        close();
        return;
    }
    pendingBytes_ += buffer.size();
    pending_.push_back(std::move(buffer));
}

void RelayConnectionHandler::dropPending() {
    coordinator_->releasePendingBytes(pendingBytes_);
    pending_.clear();
    pendingBytes_ = 0;
}

void RelayConnectionHandler::enqueueWrite(Buffer buffer) {
    if (closed_ || closing_ || outputEnding_ || buffer.empty()) {
        return;
    }
    writes_.write(std::move(buffer));
    writes_.flush();
    recountQueued();
    // Called from the queue, which the connection owns, so never after the connection is gone.
    writes_.whenIdle([this] { recountQueued(); });
}

void RelayConnectionHandler::recountQueued() {
    const std::size_t queued = closed_ ? 0 : writes_.pendingBytes();
    if (queued != queuedCounted_) {
        coordinator_->recountQueuedBytes(queuedCounted_, queued);
        queuedCounted_ = queued;
    }
}

bool RelayConnectionHandler::hasRoomToQueue() const {
    // An empty queue always takes one more read, so that every pair keeps flowing however much
    // the stalled ones hold.
    const std::size_t queued = writes_.pendingBytes();
    return queued == 0 || (queued <= limits_.maxQueuedBytes && coordinator_->hasRoomToQueue());
}

asio::awaitable<void> RelayConnectionHandler::waitForRoom() {
    const auto self = shared_from_this();
    while (!closed_ && !hasRoomToQueue()) {
        co_await writes_.progress();
        recountQueued();
    }
}

asio::awaitable<void> RelayConnectionHandler::drainThenClose() {
    const auto self = shared_from_this();
    while (!writes_.idle() && !closed_) {
        co_await writes_.progress();
    }
    close();
}

void RelayConnectionHandler::armDeadline(std::chrono::milliseconds timeout) {
    deadline_.expires_after(timeout);
    deadline_.async_wait([weakSelf = weak_from_this()](const std::error_code& error) {
        if (auto self = weakSelf.lock(); self && !error) {
            self->deadlinePassed();
        }
    });
}

void RelayConnectionHandler::deadlinePassed() {
    if (paired_ && !closing_) {
        // A pair's deadline is its idle limit, counted from the last byte relayed either way.
        const auto idle = std::chrono::steady_clock::now() - lastRelayed_;
        if (idle < limits_.idleTimeout) {
            armDeadline(std::chrono::ceil<std::chrono::milliseconds>(limits_.idleTimeout - idle));
            return;
        }
        if (auto peer = peer_.lock()) {
            peer->close();
        }
    }
    close();
}

void RelayConnectionHandler::closeAfterDrain() {
    if (closed_ || closing_) {
        return;
    }
    closing_ = true;
    armDeadline(limits_.drainTimeout);
    asio::co_spawn(socket_.get_executor(), drainThenClose(), asio::detached);
}

void RelayConnectionHandler::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    closeInBothDirections(socket_);
    deadline_.cancel();
    writes_.clear();
    recountQueued();
    dropPending();
    places_.unpaired.release();
    places_.connection.release();
    if (auto trimmer = trimmer_.lock()) {
        trimmer->trimSoon();
    }
}

} // namespace RelayCore
