// How the application lives as a desktop program: one per session, handed over to by later
// launches; termination signals through the event loop; its end telling the phones and stopping
// the proxy.

#include "ControllerEnvironment.hpp"
#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Scenes/ApplicationEnd.hpp"
#include "MacHostApp/Scenes/SingleInstance.hpp"
#include "MacHostApp/Scenes/TerminationSignals.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/TransportError.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <QLocalSocket>
#include <QSignalSpy>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

using namespace MacHostApp;
using MacHostAppTests::eventually;
using Role = SingleInstance::Role;

namespace {

// A later launch from another thread, whose blocking waits leave this thread's event loop free
// to answer it.
std::future<Role> launchFrom(const QString& folder) {
    // claim() runs on a new thread. The lambda holds its own copy of folder, so the future does
    // not depend on the caller's string staying alive.
    return std::async(std::launch::async, [folder] { return SingleInstance(folder).claim(); });
}

// Polls the future with a zero wait through eventually instead of blocking in get(). If the wait
// runs out, the failure is recorded and get() then blocks until the launch finishes.
Role awaitLaunch(std::future<Role>& launch) {
    EXPECT_TRUE(eventually(
        [&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return launch.get();
}

// A socket file that nothing listens on any more, as a program that crashed leaves it.
void leaveStaleSocket(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field. The value-initialised address keeps a final
    // zero, so the path stays terminated, and a longer path would be cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the socket file. listen and then close leave that file on disk with nothing
    // behind it, so a connection to it is refused.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket, 1), 0);
    ::close(socket);
}

// Each test gets a fresh temporary runtime folder, passed on to SingleInstance as a QString.
class SingleInstanceTest : public testing::Test {
protected:
    PlatformTests::TemporaryFolder runtime;
    QString folder = QString::fromStdString(runtime.path().string());
};

// The first claim wins. The second, made from another thread, is answered by the first, which
// emits showRequested exactly once.
TEST_F(SingleInstanceTest, ASecondLaunchAsksTheFirstToShowItsWindowAndEnds) {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), Role::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    auto second = launchFrom(folder);
    EXPECT_EQ(awaitLaunch(second), Role::handedOver);
    EXPECT_EQ(shown.count(), 1);
}

// Starts four separate processes of the helper program on one folder at the same time. Each prints
// its role as its first line.
TEST_F(SingleInstanceTest, LaunchesThatRaceEndWithOneProgramThatShowedItsWindowForEachOther) {
    std::vector<std::unique_ptr<TestSupport::PipedProgram>> launches;
    for (int launch = 0; launch < 4; ++launch) {
        launches.push_back(std::make_unique<TestSupport::PipedProgram>(
            std::vector<std::string>{ZEMBLY_SINGLE_INSTANCE_PROGRAM, runtime.path().string()}));
    }
    std::vector<std::string> roles;
    TestSupport::PipedProgram* first = nullptr;
    for (auto& launch : launches) {
        roles.push_back(launch->readLine());
        if (roles.back() == "first")
            first = launch.get();
    }
    // Whatever the order in which they started, exactly one must win and the other three hand
    // over.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), "first"), 1);
    EXPECT_EQ(std::count(roles.begin(), roles.end(), "handedOver"), 3);
    ASSERT_NE(first, nullptr);
    // The winner prints one "show" line for each launch that handed over to it, three in all.
    for (int shown = 0; shown < 3; ++shown)
        EXPECT_EQ(first->readLine(), "show");
    // After its input is closed the winner is expected to exit with status 0.
    first->closeInput();
    EXPECT_EQ(first->wait(), 0);
}

TEST_F(SingleInstanceTest, ASocketLeftByAProgramThatCrashedDoesNotHoldTheNextStartBack) {
    // Never claimed; it only supplies the socket path that a claim in this folder uses.
    const SingleInstance stale(folder);
    leaveStaleSocket(stale.socketPath().toStdString());

    SingleInstance next(folder);
    // The leftover socket file must not be taken for a running program. The next claim still wins
    // and then answers later launches.
    EXPECT_EQ(next.claim(), Role::first);
    auto later = launchFrom(folder);
    EXPECT_EQ(awaitLaunch(later), Role::handedOver);
}

// One way of making the runtime folder unusable, with a name for the failure message.
struct UnusableFolder {
    const char* name;
    // What spoils the folder; none: there is no runtime folder at all.
    std::optional<std::filesystem::path> folderInstead;
};

// Covers a missing runtime folder (an empty path) and directories sitting where the socket or the
// lock file would go. Each must give Role::unguarded, and the blocking directory with its "kept"
// child must still exist afterwards, so nothing of the user's is removed.
TEST_F(SingleInstanceTest, AnUnusableFolderLetsTheProgramRunUnguardedAndLosesNothingOfTheUsers) {
    const std::vector<UnusableFolder> cases = {
        {"no runtime folder", std::nullopt},
        {"a folder where the socket goes", "zembly.socket"},
        {"a folder where the lock goes", "zembly.lock"},
    };
    for (const auto& test : cases) {
        PlatformTests::TemporaryFolder spoilt;
        // Left empty for the case without a folder, and that empty path is what SingleInstance
        // gets.
        QString at;
        if (test.folderInstead) {
            std::filesystem::create_directories(spoilt.path() / *test.folderInstead / "kept");
            at = QString::fromStdString(spoilt.path().string());
        }
        SingleInstance instance(at);
        EXPECT_EQ(instance.claim(), Role::unguarded) << test.name;
        if (test.folderInstead) {
            EXPECT_TRUE(std::filesystem::exists(spoilt.path() / *test.folderInstead / "kept"))
                << test.name;
        }
    }
}

TEST_F(SingleInstanceTest, AProgramThatEndsHoldsTheNextLaunchBackUntilItHasEnded) {
    auto ending = std::make_unique<SingleInstance>(folder);
    ASSERT_EQ(ending->claim(), Role::first);
    // retire removes the socket file but keeps the lock, which the two checks below show.
    ending->retire();
    EXPECT_FALSE(std::filesystem::exists(ending->socketPath().toStdString()));
    // The lock stays taken: a launch now waits instead of starting beside this program.
    const int lock = ::open((runtime.path() / "zembly.lock").c_str(), O_RDWR | O_CLOEXEC);
    // Fails because the retiring instance still holds the exclusive lock on the same file.
    EXPECT_NE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ::close(lock);

    // This launch starts while the lock is still held.
    auto next = launchFrom(folder);
    // Destroying the retired instance releases the lock, and only then can the waiting launch go
    // on.
    ending.reset();
    // The waiting launch then becomes first rather than handing over, since nothing is left to
    // answer it.
    EXPECT_EQ(awaitLaunch(next), Role::first);
}

struct Stranger {
    const char* name;
    QByteArray sends;
    bool answered;
};

// Every connection must end with the program closing it. Only a connection whose bytes start with
// "show\n" gets "shown\n" back, and only once even with more lines after it.
TEST_F(SingleInstanceTest, WhatAConnectionSendsCostsTheProgramAFewBytesAndAtMostItsIdleTime) {
    SingleInstance program(folder);
    ASSERT_EQ(program.claim(), Role::first);
    QSignalSpy shown(&program, &SingleInstance::showRequested);
    const std::vector<Stranger> strangers = {
        {"nothing, and stays", {}, false},
        {"an HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"a megabyte", QByteArray(1 << 20, 's'), false},
        {"the request with more after it", "show\nshow\nshow\n", true},
        {"the request in two pieces", "sh", true},
    };
    for (const auto& stranger : strangers) {
        QLocalSocket socket;
        socket.connectToServer(program.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000)) << stranger.name;
        socket.write(stranger.sends);
        // Waits until "sh" has left the socket, so that the program receives the request in two
        // separate reads.
        if (stranger.sends == "sh") {
            ASSERT_TRUE(eventually([&] { return socket.bytesToWrite() == 0; }));
            socket.write("ow\n");
        }
        QByteArray answer;
        EXPECT_TRUE(eventually([&] {
            // Collects any answer until the program drops the connection. The silent case can only
            // end by the program closing it.
            answer += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        })) << stranger.name;
        EXPECT_EQ(answer, stranger.answered ? QByteArray("shown\n") : QByteArray())
            << stranger.name;
    }
    // One show each for the two cases that sent the request: the repeated one counts once.
    EXPECT_EQ(shown.count(), 2);

    // A flood of connections: beyond a few, each is closed at once.
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    // Opens 40 connections at once, far more than openConnectionLimit.
    for (int connection = 0; connection < 40; ++connection) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(program.socketPath());
    }
    // At least 40 minus the limit must be closed by the program. With a limit of 4, for example,
    // 36 or more end unconnected.
    EXPECT_TRUE(eventually([&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto& socket) {
                   return socket->state() == QLocalSocket::UnconnectedState;
               }) >= 40 - SingleInstance::openConnectionLimit;
    }));
    // Delivers pending deleteLater calls, so that closed sockets stop counting among the program's
    // children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No more than the limit of sockets may remain as children of the program.
    EXPECT_LE(program.findChildren<QLocalSocket*>().size(), SingleInstance::openConnectionLimit);
    // Once they have gone, a launch is answered as ever.
    flood.clear();
    auto launch = launchFrom(folder);
    EXPECT_EQ(awaitLaunch(launch), Role::handedOver);
}

// Each handled signal is sent to this process with kill. It must arrive as a received(signal)
// emission instead of taking its default action.
TEST(TerminationSignalsTests, EachSignalComesThroughTheEventLoopInsteadOfEndingTheProcess) {
    TerminationSignals termination;
    QSignalSpy received(&termination, &TerminationSignals::received);
    for (const int signal : TerminationSignals::handled) {
        received.clear();
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        ASSERT_TRUE(eventually([&] { return received.count() == 1; })) << signal;
        EXPECT_EQ(received.first().first().toInt(), signal);
    }
    // A second instance throws while one exists, so only one can hold the handlers at a time.
    EXPECT_THROW(TerminationSignals(), std::logic_error);
}

// Gives the tests a controller environment with a keychain, defaults and a configuration.
class ApplicationEndTest : public testing::Test,
                           protected MacHostAppTests::ControllerEnvironment {};

// How a phone's connection ended: the transport's words.
asio::awaitable<std::string> connectionEnd(std::shared_ptr<P2P::Endpoint> phone,
                                           P2P::Connection connection) {
    // Stays as this text only if the host offers the phone a stream. Otherwise it becomes the
    // message of the TransportError that ended the connection.
    std::string ending = "a stream came";
    try {
        co_await connection.acceptBi();
    } catch (const P2P::TransportError& error) {
        ending = error.what();
    }
    // The phone's endpoint is closed after either outcome, before the result is returned.
    co_await phone->closeAndWait();
    co_return ending;
}

TEST_F(ApplicationEndTest, TheEndTellsAConnectedPhoneAndFreesTheProxysPortAtOnce) {
    auto controller = std::make_unique<HostController>(keychain, defaults, configuration());
    // The connection code appears once the controller is sharing, and it carries the iroh ticket
    // the phone dials.
    ASSERT_TRUE(eventually([&] { return !controller->connectionCode().isNull(); }));
    const auto code = Shared::PairingCode::decode(controller->connectionCode().toStdString());
    ASSERT_TRUE(code && code->irohTicket);
    // Kept so the port can be probed once sharing has stopped.
    const auto port = static_cast<std::uint16_t>(*controller->proxyPort());

    TestSupport::EventLoopThread phoneLoop;
    auto phone =
        RelayCore::IrohTransport::bindEndpoint(std::nullopt, P2P::RelayMode::defaults(), defaults);
    auto connection =
        phoneLoop.run(phone->connect(P2P::EndpointTicket::parse(*code->irohTicket).address(),
                                     RelayCore::IrohTransport::alpnText()));
    ASSERT_TRUE(eventually([&] { return controller->connectedClients() == 1; }));
    // Waits on the phone's own loop, started before the stop, so it observes how the host ends the
    // connection.
    auto ended = asio::co_spawn(phoneLoop.context(), connectionEnd(phone, std::move(connection)),
                                asio::use_future);

    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(ApplicationEnd::stopSharing(*controller));
    // Records how long stopSharing took as a property of the test.
    RecordProperty("stopMilliseconds",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - stopping)
                                      .count()));
    EXPECT_FALSE(controller->proxyPort().has_value());
    asio::io_context context;
    asio::ip::tcp::socket probe(context);
    asio::error_code refused;
    probe.connect({asio::ip::make_address("127.0.0.1"), port}, refused);
    // A refused connection shows that nothing listens on the proxy's port any more.
    EXPECT_EQ(refused, asio::error::connection_refused);

    // Nothing starts sharing again while the process ends: a start pressed now has run by the
    // time a key reset, which waits for it, has replaced the key.
    QSignalSpy keyReplaced(controller.get(), &HostController::apiKeyChanged);
    // Pressed while stopped: it would start sharing again if the stop let it.
    controller->toggleSharing();
    controller->resetAPIKey();
    ASSERT_TRUE(eventually([&] { return keyReplaced.count() > 0; }));
    // Even after the start request has had its turn, the proxy stays down.
    EXPECT_FALSE(controller->proxyPort().has_value());
    controller.reset();
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The phone sees the host close the connection rather than an error of its own or a timeout.
    EXPECT_TRUE(ended.get().starts_with("the peer closed the connection"));
}

} // namespace
