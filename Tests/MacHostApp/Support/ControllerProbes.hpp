#pragma once

#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <QObject>

#include <stdexcept>

namespace MacHostAppTests {

// Whether the controller publishes a pairing code: sharing runs all the way.
inline bool isSharing(const MacHostApp::HostController& controller) {
    return !controller.connectionCode().isNull();
}

// The published pairing code, decoded.
inline Shared::PairingCode pairingCode(const MacHostApp::HostController& controller) {
    auto code = Shared::PairingCode::decode(controller.connectionCode().toStdString());
    if (!code)
        throw std::runtime_error("the published pairing code does not decode");
    return *code;
}

// Waits for `passes` more passes of the monitoring loop.
inline bool passesGoBy(MacHostApp::HostController& controller, int passes) {
    int seen = 0;
    auto connection = QObject::connect(&controller, &MacHostApp::HostController::ollamaStateChanged,
                                       [&] { ++seen; });
    const bool done = eventually([&] { return seen >= passes; });
    QObject::disconnect(connection);
    return done;
}

} // namespace MacHostAppTests
