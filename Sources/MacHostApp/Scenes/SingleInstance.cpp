#include "MacHostApp/Scenes/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string_view>
#include <sys/file.h>

namespace MacHostApp {
namespace {

// A running program's kernel accepts at once; only a full backlog makes a launch wait.
constexpr int connectMilliseconds = 1000;
// The running program answers from its event loop, which never waits long.
constexpr int answerMilliseconds = 3000;
// A program that leaves while a launch talks to it holds the lock until it has ended, so
// the launch's next try becomes the program: two tries, and one to spare.
constexpr int tries = 3;

std::string text(const QString& value) {
    return value.toStdString();
}

// Holds an exclusive lock on `path` (made when missing) until the descriptor closes; waits for
// another holder, which keeps it for a moment only, or until its process ends.
Platform::FileDescriptor lockExclusively(const QString& path) {
    Platform::FileDescriptor file(::open(QFile::encodeName(path).constData(),
                                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file)
        throw SingleInstance::Error("cannot open " + text(path) + ": " + std::strerror(errno));
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw SingleInstance::Error("cannot lock " + text(path) + ": " + std::strerror(errno));
    }
    return file;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), server_(new QLocalServer(this)) {
    // The folder is the user's own already; the socket says so again.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::admit);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const {
    return folder_ + QStringLiteral("/zembly.socket");
}

QString SingleInstance::lockPath() const {
    return folder_ + QStringLiteral("/zembly.lock");
}

SingleInstance::Role SingleInstance::claim() {
    if (folder_.isEmpty()) {
        std::cerr << "zembly: no private runtime folder (XDG_RUNTIME_DIR); later launches will "
                     "not find this one"
                  << std::endl;
        return Role::unguarded;
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        switch (this->attempt()) {
        case Attempt::listening:
            return Role::first;
        case Attempt::handedOver:
            return Role::handedOver;
        case Attempt::cannotListen:
            return Role::unguarded;
        case Attempt::runningProgramLeft:
            break;
        }
    }
    throw Error("the running Zembly kept ending while this launch asked it for its window");
}

SingleInstance::Attempt SingleInstance::attempt() {
    QLocalSocket socket;
    {
        // Looking for a running program and listening in its place are one step for every
        // launch: of two that race, the second finds the first.
        Platform::FileDescriptor lock;
        try {
            lock = lockExclusively(lockPath());
        } catch (const Error& error) {
            std::cerr << "zembly: " << error.what() << "; later launches will not find this one"
                      << std::endl;
            return Attempt::cannotListen;
        }
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(connectMilliseconds)) {
            const auto error = socket.error();
            if (error != QLocalSocket::ServerNotFoundError &&
                error != QLocalSocket::ConnectionRefusedError) {
                throw Error("cannot reach the running Zembly at " + text(socketPath()) + ": " +
                            text(socket.errorString()));
            }
            // Nobody listens: no socket, or one that a program left when it crashed.
            QLocalServer::removeServer(socketPath());
            if (!server_->listen(socketPath())) {
                std::cerr << "zembly: cannot listen on " << text(socketPath()) << ": "
                          << text(server_->errorString())
                          << "; later launches will not find this one" << std::endl;
                return Attempt::cannotListen;
            }
            return Attempt::listening;
        }
    }
    return handOver(socket);
}

SingleInstance::Attempt SingleInstance::handOver(QLocalSocket& socket) const {
    socket.write(showRequest.data(), static_cast<qint64>(showRequest.size()));
    const QDeadlineTimer deadline(answerMilliseconds);
    QByteArray answered;
    while (answered.size() < static_cast<qsizetype>(shownAnswer.size())) {
        if (socket.bytesToWrite() > 0 ? !socket.waitForBytesWritten(deadline.remainingTime())
                                      : !socket.waitForReadyRead(deadline.remainingTime())) {
            if (socket.state() != QLocalSocket::ConnectedState)
                return Attempt::runningProgramLeft;
            throw Error("the running Zembly does not answer at " + text(socketPath()));
        }
        answered += socket.read(static_cast<qint64>(shownAnswer.size()) - answered.size());
    }
    if (answered != QByteArray(shownAnswer.data(), static_cast<qsizetype>(shownAnswer.size())))
        throw Error("something else answers at " + text(socketPath()));
    return Attempt::handedOver;
}

void SingleInstance::retire() {
    if (!server_->isListening())
        return;
    try {
        retiredLock_ = lockExclusively(lockPath());
    } catch (const Error& error) {
        // The next launch may then start while this one still ends; it is told so if the port
        // is still taken.
        std::cerr << "zembly: " << error.what() << std::endl;
    }
    server_->close();
    // A launch still waiting for its answer looks again, and waits for this process to end.
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>())
        socket->abort();
}

void SingleInstance::admit() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (server_->findChildren<QLocalSocket*>().size() > openConnectionLimit) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Never more than the request is read; a connection that stays is ended.
        socket->setReadBufferSize(static_cast<qint64>(showRequest.size()));
        QTimer::singleShot(idleMilliseconds, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(*socket); });
    }
}

void SingleInstance::serve(QLocalSocket& socket) {
    const QByteArray got = socket.peek(static_cast<qint64>(showRequest.size()));
    const QByteArray expected(showRequest.data(), static_cast<qsizetype>(showRequest.size()));
    if (!expected.startsWith(got)) {
        socket.abort();
        socket.deleteLater();
        return;
    }
    if (got.size() < expected.size())
        return; // the rest is on its way
    socket.read(expected.size());
    // Answer only once: a launch that sent more than its request gets no second answer.
    disconnect(&socket, &QLocalSocket::readyRead, this, nullptr);
    Q_EMIT showRequested();
    socket.write(shownAnswer.data(), static_cast<qint64>(shownAnswer.size()));
    socket.disconnectFromServer();
}

} // namespace MacHostApp
