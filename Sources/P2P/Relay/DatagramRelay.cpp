#include "P2P/Relay/DatagramRelay.hpp"

#include "P2P/Endpoint/LoopCall.hpp"
#include "P2P/Quic/EventLoop.hpp"
#include "P2P/Relay/RelayHub.hpp"

namespace P2P {

DatagramRelay::DatagramRelay(DatagramRelayOptions options) : loop_(std::make_unique<EventLoop>()) {
    hub_ = std::make_shared<RelayHub>(loop_->context(), std::move(options));
    waitOnLoop(*loop_, [this] {
        hub_->bind();
        listenEndpoints_ = hub_->listenEndpoints();
        quicEndpoints_ = hub_->quicEndpoints();
        hub_->start();
    });
}

DatagramRelay::~DatagramRelay() {
    stop();
    waitOnLoop(*loop_, [hub = std::move(hub_)] {});
}

void DatagramRelay::stop() {
    if (hub_) {
        waitOnLoop(*loop_, [hub = hub_] { hub->stop(); });
    }
}

} // namespace P2P
