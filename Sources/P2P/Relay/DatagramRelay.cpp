/*
 * Runs a RelayHub on an EventLoopGroup of one loop. The constructor creates the hub, then binds
 * it, copies its listen and QUIC endpoints and starts it, all through Platform::waitOn on that
 * loop; stop and the destructor go through the same loop.
 */
#include "P2P/Relay/DatagramRelay.hpp"

#include "P2P/Relay/RelayHub.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/RunOn.hpp"

namespace P2P {

DatagramRelay::DatagramRelay(DatagramRelayOptions options)
    : loop_(std::make_unique<Platform::EventLoopGroup>(
          1, Platform::EventLoopGroup::Ending::finishWork)) {
    hub_ = std::make_shared<RelayHub>(loop_->loop(0), std::move(options));
    Platform::waitOn(loop_->loop(0), [this] {
        hub_->bind();
        listenEndpoints_ = hub_->listenEndpoints();
        quicEndpoints_ = hub_->quicEndpoints();
        hub_->start();
    });
}

DatagramRelay::~DatagramRelay() {
    stop();
    // The hub pointer moves into the task, leaving hub_ null, so a later stop does nothing.
    Platform::waitOn(loop_->loop(0), [hub = std::move(hub_)] {});
}

void DatagramRelay::stop() {
    if (hub_) {
        Platform::waitOn(loop_->loop(0), [hub = hub_] { hub->stop(); });
    }
}

} // namespace P2P
