#pragma once

#include "MacHostApp/Controller/CommandGate.hpp"
#include "MacHostApp/Controller/HostControllerConfiguration.hpp"
#include "MacHostApp/Controller/PendingOperations.hpp"
#include "MacHostApp/Controller/QtEventLoopContext.hpp"
#include "MacHostCore/Detector/OllamaDetector.hpp"
#include "MacHostCore/Detector/OllamaState.hpp"
#include "MacHostCore/Security/KeyStore.hpp"
#include "MacHostCore/UI/HostStatus.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Crypto/CryptoIdentityStore.hpp"
#include "Shared/Crypto/IrohSecretStore.hpp"

#include <QObject>
#include <QString>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacHostCore {
class AuthProxy;
class CloudflaredTunnel;
} // namespace MacHostCore
namespace Platform {
class EventLoopGroup;
class HttpClient;
class Keychain;
class UserDefaults;
} // namespace Platform
namespace RelayCore {
class IrohChatHost;
}

namespace MacHostApp {

// The one object that drives the host: finds the model server every few seconds, starts sharing
// by itself the first time it sees it running, runs the proxy and the peer-to-peer chat host,
// publishes the pairing code, counts connected phones and resets keys. Lives on the main thread;
// every published field announces each assignment, also of an equal value. Its commands run one
// at a time as coroutines on the main thread's event loop, while the services run on a thread of
// their own and keychain calls on a worker, so the main thread never waits for either.
class HostController : public QObject {
    Q_OBJECT
    // Absent optional texts are null QStrings.
    Q_PROPERTY(QString apiKey READ apiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString connectionCode READ connectionCode NOTIFY connectionCodeChanged)
    Q_PROPERTY(qint64 connectedClients READ connectedClients NOTIFY connectedClientsChanged)
    Q_PROPERTY(QString hostTransport READ hostTransport NOTIFY hostTransportChanged)
    Q_PROPERTY(QString tunnelURL READ tunnelURL NOTIFY tunnelURLChanged)
    Q_PROPERTY(bool keysUnavailable READ keysUnavailable NOTIFY keysUnavailableChanged)

public:
    // Keychain items of the keys, the identity and the peer-to-peer secret.
    static constexpr const char* keyService = "com.zembly.mac";
    static constexpr const char* apiKeyAccount = "api-key";
    static constexpr const char* firstPartyKeyAccount = "first-party-key";
    static constexpr const char* identityService = "com.zembly.identity";
    static constexpr const char* identityAccount = "curve25519-private";
    static constexpr const char* irohSecretAccount = "iroh-secret";
    static constexpr const char* sessionTokenKey = "sessionToken";
    static constexpr const char* pairingCodeFileName = "zembly-demo-code.txt";

    // Provisions both API keys and starts monitoring; starts no service by itself until the
    // model server is seen, nor while the keychain cannot give the keys.
    HostController(Platform::Keychain& keychain, Platform::UserDefaults& defaults,
                   HostControllerConfiguration configuration = {}, QObject* parent = nullptr);
    ~HostController() override;

    // The menu's status, derived from the model server's state, the proxy port and the tunnel.
    MacHostCore::HostStatus status() const;
    const MacHostCore::OllamaState& ollamaState() const { return ollamaState_; }
    std::optional<std::int64_t> proxyPort() const { return proxyPort_; }
    QString tunnelURL() const { return tunnelURL_; }
    QString apiKey() const { return apiKey_; }
    QString lastError() const { return lastError_; }
    QString connectionCode() const { return connectionCode_; }
    qint64 connectedClients() const { return connectedClients_; }
    QString hostTransport() const { return hostTransport_; }
    // Whether the keychain could not give a key when last asked. Sharing waits for the keys
    // meanwhile: each pass asks again, and never makes a key while one cannot be read.
    bool keysUnavailable() const { return keysUnavailable_; }

    // Whether an address text ("10.0.0.5:1", "172.16.0.1") starts with a private IPv4 prefix.
    static bool isPrivateIP(std::string_view address);

public Q_SLOTS:
    // Stops sharing when the proxy runs, else starts it; ignored while a command runs.
    void toggleSharing();
    // Replaces both keys and the peer-to-peer secret and forgets the session token; restarts
    // sharing when it was on. Runs after the command in progress.
    void resetAPIKey();
    // Stops sharing for the application's end, as the menu's stop does, at once: the phones are
    // told, and the proxy stops. Nothing starts sharing afterwards. `shutDownFinished` follows.
    void shutDown();

Q_SIGNALS:
    void ollamaStateChanged();
    void proxyPortChanged();
    void tunnelURLChanged();
    void apiKeyChanged();
    void lastErrorChanged();
    void connectionCodeChanged();
    void connectedClientsChanged();
    void hostTransportChanged();
    void keysUnavailableChanged();
    // With each change of the model server's state, the proxy port or the tunnel URL.
    void statusChanged();
    // The proxy has stopped after shutDown(); hosts still closing are awaited at destruction.
    void shutDownFinished();

private:
    // No command of the menu starts a quick tunnel: a test starts one through this.
    friend struct HostControllerTestAccess;

    // Creation and monitoring.
    asio::awaitable<void> run();
    // Reads the keys not read yet, making a key only where the keychain has none. Run with a
    // command pass held.
    asio::awaitable<void> provisionKeys();
    asio::awaitable<std::optional<std::string>> provisionKey(const MacHostCore::KeyStore& store,
                                                             QString& failureLine);
    asio::awaitable<void> monitor();
    asio::awaitable<QString> pathLabel();

    // Sharing.
    asio::awaitable<void> toggle(CommandGate::Pass pass);
    asio::awaitable<void> reset();
    asio::awaitable<void> stopForShutDown();
    asio::awaitable<void> startProxy();
    asio::awaitable<void> stopProxy();
    asio::awaitable<void> startRemotePairing();
    void stopRemotePairing();
    void stopHost(std::shared_ptr<RelayCore::IrohChatHost> host);
    static asio::awaitable<void> startHost(RelayCore::IrohChatHost* host,
                                           const std::atomic<bool>* closing);
    void updateConnectionCode(std::optional<std::string> irohTicket,
                              std::optional<std::string> endpointId);
    asio::awaitable<void> startTunnel();
    void stopTunnel();
    asio::awaitable<std::string> takeSessionToken();
    void onClientCount(std::uint64_t hostGeneration, std::int64_t count);

    // The line the error line shows when nothing else is said: a condition that lasts (keys
    // the keychain cannot give, settings that cannot be read or stored). Made anew on every
    // pass, so that it follows the language.
    QString standingLine() const;
    // Shows the standing line in place of the one before, unless another line is shown.
    void showStandingLine();
    // Clears the error line, down to the standing line.
    void clearLastError();

    // Runs `operation` on the services' thread and resumes here with its result.
    template <typename T>
    asio::awaitable<T> onServices(asio::awaitable<T> operation);
    // Runs a call that waits for the services (a host's address and paths) on their thread.
    template <typename Function>
    auto callOnServices(Function function) -> asio::awaitable<decltype(function())>;
    // Runs a blocking call (keychain, file, proxy start and stop) on the worker.
    template <typename Function>
    auto offMainThread(Function function) -> asio::awaitable<decltype(function())>;
    // Runs a command on the main thread; a failure that escapes it is written to standard error.
    void spawn(asio::awaitable<void> command);

    void setOllamaState(MacHostCore::OllamaState state);
    void setProxyPort(std::optional<std::int64_t> port);
    void setTunnelURL(QString url);
    void setApiKey(QString key);
    void setLastError(QString line);
    void setConnectionCode(QString code);
    void setConnectedClients(qint64 count);
    void setHostTransport(QString label);
    void setKeysUnavailable(bool unavailable);

    // Declared first, destroyed last: coroutines waiting here are ended while the rest lives.
    QtEventLoopContext mainThread_;
    std::unique_ptr<Platform::EventLoopGroup> services_;
    asio::thread_pool worker_{1};

    const HostControllerConfiguration configuration_;
    Platform::UserDefaults& defaults_;
    std::shared_ptr<Platform::HttpClient> http_;
    CommandGate commands_;

    const MacHostCore::KeyStore keyStore_;
    const MacHostCore::KeyStore firstPartyKeyStore_;
    const Shared::CryptoIdentityStore identityStore_;
    const Shared::IrohSecretStore irohSecretStore_;
    const MacHostCore::OllamaDetector detector_;

    MacHostCore::OllamaState ollamaState_ = MacHostCore::OllamaState::installedNotRunning();
    std::optional<std::int64_t> proxyPort_;
    QString tunnelURL_;
    QString apiKey_;
    QString lastError_;
    QString connectionCode_;
    qint64 connectedClients_ = 0;
    QString hostTransport_;

    bool keysUnavailable_ = false;

    std::optional<Shared::CryptoIdentity> identity_;
    // The error line for the identity that could not be loaded at the last start, if any.
    QString identityFailureLine_;
    std::string sessionToken_;
    std::string firstPartyKey_;
    // Which keys have been read (or made); a key the keychain cannot give is asked for again.
    bool apiKeyProvisioned_ = false;
    bool firstPartyKeyProvisioned_ = false;
    // Why a key could not be had, as the error line says it; none once both keys exist.
    QString keysLine_;
    // The standing line as last shown.
    QString standingLine_;

    std::shared_ptr<MacHostCore::AuthProxy> proxy_;
    std::unique_ptr<MacHostCore::CloudflaredTunnel> tunnel_;
    std::shared_ptr<RelayCore::IrohChatHost> irohHost_;
    // Every host made, to stop any that still runs when the controller ends.
    std::vector<std::weak_ptr<RelayCore::IrohChatHost>> hosts_;
    // Hosts that were told to stop and may still be closing; the destructor waits for them.
    std::vector<std::future<void>> hostsStopping_;
    // Set when the controller shuts down or ends: a host whose start completes afterwards stops
    // again.
    std::atomic<bool> closing_ = false;
    // Operations on the services' thread; the destructor waits for them.
    PendingOperations servicesPending_;
    // Counts the hosts made; a phone count is taken only from the current one.
    std::uint64_t hostGeneration_ = 0;
    bool didAutoStart_ = false;
};

} // namespace MacHostApp
