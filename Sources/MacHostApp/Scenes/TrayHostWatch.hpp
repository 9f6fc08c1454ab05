#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace MacHostApp {

// Whether the desktop has a tray host that shows the application's icon. Qt says when asked but
// not when it changes, and a panel may come late or go (a crash, a restart): asked again every
// `interval`.
class TrayHostWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    using Probe = std::function<bool()>;

    static constexpr std::chrono::milliseconds defaultInterval{2000};

    // `probe` answers the question; by default QSystemTrayIcon::isSystemTrayAvailable().
    explicit TrayHostWatch(Probe probe = {}, std::chrono::milliseconds interval = defaultInterval,
                           QObject* parent = nullptr);

    bool available() const { return available_; }

Q_SIGNALS:
    void availableChanged(bool available);

private:
    void look();

    Probe probe_;
    QTimer timer_;
    bool available_;
};

} // namespace MacHostApp
