#pragma once

#include "Platform/FileDescriptor.hpp"

#include <QObject>

#include <csignal>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace MacHostApp {

// Turns SIGTERM, SIGINT and SIGHUP (the session's end, `systemctl --user stop`, Ctrl-C, a closed
// terminal) into `received` on the event loop, so that they end the application as "Quit
// Zembly" does instead of by their default action. The handler itself only writes the signal's
// number into a pipe. One per process; the default actions come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

    // Throws std::system_error when the pipe cannot be made or a handler cannot be installed,
    // std::logic_error when another instance exists.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    void readPipe();

    Platform::FileDescriptor readEnd_;
    Platform::FileDescriptor writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(handled)] = {};
};

} // namespace MacHostApp
