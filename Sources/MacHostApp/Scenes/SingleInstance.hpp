#pragma once

#include "Platform/FileDescriptor.hpp"

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace MacHostApp {

// One Zembly per user session. The first launch listens on a socket in the user's private
// runtime folder; a later one connects, asks it to show its window and ends. A lock file next
// to the socket makes each launch's look-then-listen one step, so that launches that race end
// with one program, and a socket left by a program that crashed is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process is the session's program and listens for later launches.
        first,
        // The running program was asked to show its window and said it did.
        handedOver,
        // This process runs without the guard: the socket could not be made (said on standard
        // error), so a later launch will not find it.
        unguarded,
    };

    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // What a later launch sends, and the running program's answer once its window shows.
    static constexpr std::string_view showRequest = "show\n";
    static constexpr std::string_view shownAnswer = "shown\n";
    // Bounds on what a connection may cost the running program.
    static constexpr int idleMilliseconds = 2000;
    static constexpr int openConnectionLimit = 8;

    // `folder`: a folder only the user can enter, such as runtimeFolder(); without one, a
    // claim runs unguarded.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder: $XDG_RUNTIME_DIR, or a private folder Qt makes when that is
    // unset; empty when there is none.
    static QString runtimeFolder();

    // Becomes the session's program, or hands over to the one that runs. Throws Error when a
    // running program does not answer.
    Role claim();

    // Stops listening and holds later launches back until this process has ended: the next
    // program starts once this one's ports are free.
    void retire();

    QString socketPath() const;

Q_SIGNALS:
    // A later launch asked for the window.
    void showRequested();

private:
    enum class Attempt { listening, handedOver, cannotListen, runningProgramLeft };

    Attempt attempt();
    Attempt handOver(QLocalSocket& socket) const;
    void admit();
    void serve(QLocalSocket& socket);
    QString lockPath() const;

    const QString folder_;
    QLocalServer* server_;
    // Held from retire() until the process ends.
    Platform::FileDescriptor retiredLock_;
};

} // namespace MacHostApp
