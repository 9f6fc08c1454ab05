/*
 * Connects to the relays of its map in rounds. Each round spawns one attempt per relay; the first
 * to open becomes link_, and later successes are closed. Attempts from older rounds or after
 * close() are discarded by their round number. When every attempt of a round fails with no link,
 * the client is marked unreachable and retried after a doubling delay, while a lost link is
 * retried at once. While linked it sends straight through and probes the relay's discovery
 * address; while not, send holds datagrams for adopt to flush.
 */
#include "P2P/Relay/RelayClient.hpp"

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/Relay/RelayFrame.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <utility>

namespace P2P {

RelayClient::RelayClient(asio::io_context& context, RelayMap relays, SecretKey key, Events& events)
    : context_(context), relays_(std::move(relays)), key_(std::move(key)), events_(events),
      tls_(RelayLink::clientTlsContext()), retryTimer_(context), refreshTimer_(context) {
}

void RelayClient::start() {
    connectRound();
}

void RelayClient::close() {
    closed_ = true;
    retryTimer_.cancel();
    refreshTimer_.cancel();
    // connecting_ is emptied before the links close, so attempts that wake up erase nothing and
    // then see closed_.
    for (const auto& connecting : std::exchange(connecting_, {})) {
        connecting->close();
    }
    if (link_) {
        link_->close();
        link_.reset();
    }
    held_.clear();
    heldBytes_ = 0;
}

void RelayClient::connectRound() {
    if (closed_ || relays_.empty()) {
        return;
    }
    ++round_;
    failedInRound_ = 0;
    for (const auto& relay : relays_.relays()) {
        // Each attempt carries this round's number, so one finishing after a newer round has begun
        // knows it is stale.
        asio::co_spawn(context_, attempt(relay, round_), asio::detached);
    }
}

asio::awaitable<void> RelayClient::attempt(RelayConfig relay, std::uint64_t round) {
    // Keeps the client alive across the co_await below.
    auto self = shared_from_this();
    std::shared_ptr<RelayLink> link;
    std::optional<TransportError> failure;
    try {
        link = RelayLink::create(context_.get_executor(), std::move(relay), tls_);
        connecting_.insert(link);
        co_await link->open(key_, connectTimeout);
    } catch (const TransportError& error) {
        failure = error;
    }
    // If create threw, link is null and erasing it does nothing.
    connecting_.erase(link);
    if (closed_ || round != round_) {
        if (link) {
            link->close();
        }
        co_return;
    }
    if (failure) {
        lastError_ = failure;
        // Only the last failure of a round with no link counts: with 3 relays, two failures and
        // one success adopt a link, while three failures mark the client unreachable and arm the
        // retry.
        if (++failedInRound_ == relays_.relays().size() && !link_) {
            bool wasReachable = !unreachable_;
            unreachable_ = true;
            scheduleRetry();
            // The event fires only on the change to unreachable, not for every further failed
            // round.
            if (wasReachable) {
                events_.relayStateChanged();
            }
        }
    } else if (link_) {
        link->close(); // another relay answered first
    } else {
        adopt(std::move(link));
    }
}

void RelayClient::adopt(std::shared_ptr<RelayLink> link) {
    link_ = std::move(link);
    homeUrl_ = link_->relay().url;
    lastError_.reset();
    unreachable_ = false;
    retryDelay_ = firstRetryDelay;
    // Weak pointers keep the link's callbacks from holding the client alive.
    std::weak_ptr<RelayClient> weak = shared_from_this();
    link_->run(
        [weak](const EndpointId& from, std::span<std::uint8_t> datagram) {
            if (auto self = weak.lock(); self && !self->closed_) {
                self->events_.relayDatagram(from, datagram);
            }
        },
        [weak, link = std::weak_ptr<RelayLink>(link_)] {
            auto self = weak.lock();
            auto lost = link.lock();
            if (self && lost) {
                self->linkLost(lost);
            }
        });
    // Probe first, then the refresh timer, then held datagrams, and only then is the endpoint told
    // of the new state.
    sendProbe();
    scheduleRefresh();
    sendHeld();
    events_.relayStateChanged();
}

void RelayClient::linkLost(const std::shared_ptr<RelayLink>& link) {
    if (closed_ || link_ != link) {
        return;
    }
    link_.reset();
    refreshTimer_.cancel();
    events_.relayStateChanged();
    // At once: a relay that restarts is back before the connections miss it, and one that
    // is gone is known to be gone within one try.
    retryDelay_ = std::chrono::milliseconds(0);
    scheduleRetry();
}

void RelayClient::scheduleRetry() {
    // retryPending_ keeps a second timer from being armed while one waits.
    if (closed_ || retryPending_) {
        return;
    }
    retryPending_ = true;
    retryTimer_.expires_after(retryDelay_);
    // From the first delay the waits run 100, 200, 400, 800, 1600, 3200, then 5000 ms from then
    // on.
    retryDelay_ = std::clamp(retryDelay_ * 2, firstRetryDelay, maxRetryDelay);
    retryTimer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Cleared even when the wait was cancelled, so a later scheduleRetry can arm the timer
        // again.
        self->retryPending_ = false;
        if (!error && !self->closed_ && !self->link_) {
            self->connectRound();
        }
    });
}

void RelayClient::refreshPublicAddress() {
    if (link_ && std::chrono::steady_clock::now() - lastProbe_ >= minimumRefreshGap) {
        sendProbe();
    }
}

void RelayClient::scheduleRefresh() {
    refreshTimer_.expires_after(publicAddressRefresh);
    refreshTimer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        auto self = weak.lock();
        // The timer re-arms itself only while linked; linkLost cancels it and adopt starts it
        // again.
        if (!error && self && !self->closed_ && self->link_) {
            self->sendProbe();
            // A changed local address shows in the endpoint's next announcement.
            self->events_.relayStateChanged();
            self->scheduleRefresh();
        }
    });
}

void RelayClient::sendProbe() {
    lastProbe_ = std::chrono::steady_clock::now();
    // Relies on link_ being set: each caller checks it first.
    if (auto relay = link_->discoveryAddress()) {
        // The probe is the request bytes padded with zeros up to minimumRequestBytes.
        std::vector<std::uint8_t> probe(RelayProbe::minimumRequestBytes, 0);
        std::copy(RelayProbe::request.begin(), RelayProbe::request.end(), probe.begin());
        events_.sendDiscoveryProbe(*relay, probe);
    }
}

void RelayClient::send(const EndpointId& to, std::span<const std::uint8_t> datagram) {
    if (link_) {
        link_->send(to, datagram);
    } else if (!closed_) {
        hold(to, datagram);
    }
}

void RelayClient::hold(const EndpointId& to, std::span<const std::uint8_t> datagram) {
    // A datagram bigger than the whole byte bound is dropped alone rather than emptying the queue.
    if (datagram.size() > maxHeldBytes) {
        return;
    }
    held_.push_back({to, {datagram.begin(), datagram.end()}});
    heldBytes_ += datagram.size();
    // The oldest datagrams go first: the 65th held datagram pushes out the 1st.
    while (held_.size() > maxHeldDatagrams || heldBytes_ > maxHeldBytes) {
        heldBytes_ -= held_.front().bytes.size();
        held_.pop_front();
    }
}

void RelayClient::sendHeld() {
    // exchange leaves held_ empty before sending.
    for (const auto& datagram : std::exchange(held_, {})) {
        link_->send(datagram.to, datagram.bytes);
    }
    heldBytes_ = 0;
}

bool RelayClient::takeDiscoveryAnswer(std::span<const std::uint8_t> datagram,
                                      const asio::ip::udp::endpoint& from) {
    // Any discovery answer returns true, even one ignored below, so the caller does not treat it
    // as QUIC.
    auto text = RelayProbe::parseAnswer(datagram);
    if (!text) {
        return false;
    }
    // Only an answer from the current home relay's discovery address may change the public
    // address.
    if (!link_ || link_->discoveryAddress() != unmapped(from)) {
        return true;
    }
    try {
        auto observed = parseSocketAddress(*text);
        if (observed != publicAddress_) {
            publicAddress_ = observed;
            events_.relayStateChanged();
        }
    } catch (const TransportError&) {
        // a garbled answer teaches nothing
    }
    return true;
}

} // namespace P2P
