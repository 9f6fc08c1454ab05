/*
 * Keeps the probe's last answer, asks again on each timer tick and emits availableChanged only
 * when the answer differs. The first answer is taken in the constructor and no signal reports it.
 */
#include "MacHostApp/Scenes/TrayHostWatch.hpp"

#include <QSystemTrayIcon>

namespace MacHostApp {

TrayHostWatch::TrayHostWatch(Probe probe, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent),
      probe_(probe ? std::move(probe) : Probe(&QSystemTrayIcon::isSystemTrayAvailable)),
      available_(probe_()) {
    connect(&timer_, &QTimer::timeout, this, &TrayHostWatch::look);
    timer_.start(interval);
}

void TrayHostWatch::look() {
    const bool available = probe_();
    if (available == available_)
        return;
    available_ = available;
    Q_EMIT availableChanged(available_);
}

} // namespace MacHostApp
