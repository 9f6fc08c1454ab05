#include "P2P/Relay/DatagramRelay.hpp"

#include "P2P/Endpoint/LoopCall.hpp"
#include "P2P/Relay/RelayHub.hpp"
#include "Platform/EventLoopGroup.hpp"

namespace P2P {

DatagramRelay::DatagramRelay(DatagramRelayOptions options)
    : loop_(std::make_unique<Platform::EventLoopGroup>(
          1, Platform::EventLoopGroup::Ending::finishWork)) {
    hub_ = std::make_shared<RelayHub>(loop_->loop(0), std::move(options));
    waitOnLoop(loop_->loop(0), [this] {
        hub_->bind();
        listenEndpoints_ = hub_->listenEndpoints();
        quicEndpoints_ = hub_->quicEndpoints();
        hub_->start();
    });
}

DatagramRelay::~DatagramRelay() {
    stop();
    waitOnLoop(loop_->loop(0), [hub = std::move(hub_)] {});
}

void DatagramRelay::stop() {
    if (hub_) {
        waitOnLoop(loop_->loop(0), [hub = hub_] { hub->stop(); });
    }
}

} // namespace P2P
