#include "MacHostApp/Controller/HostController.hpp"

#include "MacHostApp/Controller/ErrorLines.hpp"
#include "MacHostApp/Controller/HostControllerTasks.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "MacHostCore/Transport/CloudflaredTunnel.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <exception>

namespace MacHostApp {

using MacHostCore::OllamaState;

HostController::HostController(Platform::Keychain& keychain, Platform::UserDefaults& defaults,
                               HostControllerConfiguration configuration, QObject* parent)
    : QObject(parent),
      services_(std::make_unique<Platform::EventLoopGroup>(1)),
      configuration_(std::move(configuration)),
      defaults_(defaults),
      http_(std::make_shared<Platform::HttpClient>()),
      commands_(services_->loop(0).get_executor()),
      keyStore_(keychain, keyService, apiKeyAccount),
      firstPartyKeyStore_(keychain, keyService, firstPartyKeyAccount),
      identityStore_(keychain, identityService, identityAccount),
      irohSecretStore_(keychain, identityService, irohSecretAccount),
      detector_(http_, configuration_.modelServerURL,
                configuration_.modelServerBinaryCandidates.value_or(
                    MacHostCore::OllamaDetector::defaultBinaryCandidates()),
                configuration_.detectionTimeout) {
    spawn(run());
}

HostController::~HostController() {
    // A host's endpoint has threads of its own that resume the host's tasks on the services'
    // thread: every host is closed, and every operation there has ended, before it goes.
    closing_ = true;
    // A running quick tunnel's child process is watched on the services' thread: it ends first.
    tunnel_.reset();
    irohHost_.reset();
    for (const auto& made : hosts_) {
        if (auto host = made.lock()) stopHost(std::move(host));
    }
    for (auto& stop : hostsStopping_) stop.wait();
    servicesPending_.waitUntilNoneIsPending();
    // Nothing may complete on another thread any more; then the coroutines still waiting on the
    // main thread end, while every member and the services their timers use still live; the
    // services' loop goes last.
    services_->shutdown();
    worker_.join();
    mainThread_.close();
    services_.reset();
}

MacHostCore::HostStatus HostController::status() const {
    std::optional<std::string> tunnel;
    if (!tunnelURL_.isNull()) tunnel = tunnelURL_.toStdString();
    return MacHostCore::HostStatus(ollamaState_, proxyPort_, tunnel);
}

bool HostController::isPrivateIP(std::string_view address) {
    std::string_view host = address;
    for (std::size_t start = 0; start <= address.size();) {
        const std::size_t end = std::min(address.find(':', start), address.size());
        if (end > start) {
            host = address.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (host.starts_with("192.168.") || host.starts_with("10.") || host.starts_with("127."))
        return true;
    if (!host.starts_with("172.")) return false;
    // The second of the dot-separated pieces, empty pieces skipped.
    std::string_view rest = host.substr(4);
    while (rest.starts_with('.')) rest.remove_prefix(1);
    const std::string_view second = rest.substr(0, rest.find('.'));
    if (second.empty()) return false;
    std::string_view digits = second;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    return value >= 16 && value <= 31;
}

// Creation: the keys first, then the monitoring loop, for the life of the controller.
asio::awaitable<void> HostController::run() {
    if (const auto& problem = defaults_.problem()) {
        // Said once, for whoever started the program from a terminal; the window says it too.
        if (problem->kind == Platform::UserDefaults::Problem::Kind::unreadable) {
            qWarning().noquote() << "zembly: the settings could not be read; kept as"
                                 << QString::fromStdString(problem->keptAs.string());
        } else {
            qWarning().noquote() << QString::fromStdString(
                "zembly: the settings cannot be stored in " + defaults_.file().string() + " (" +
                problem->error.message() + "); they live in memory");
        }
    }
    {
        // Commands wait until the keys are known, so that no start uses keys not yet read.
        const auto pass = co_await commands_.enter();
        co_await provisionKeys();
    }
    co_await monitor();
}

asio::awaitable<void> HostController::provisionKeys() {
    QString failureLine;
    if (!apiKeyProvisioned_) {
        if (auto key = co_await provisionKey(keyStore_, failureLine)) {
            setApiKey(QString::fromStdString(*key));
            apiKeyProvisioned_ = true;
        }
    }
    if (!firstPartyKeyProvisioned_) {
        if (auto key = co_await provisionKey(firstPartyKeyStore_, failureLine)) {
            firstPartyKey_ = std::move(*key);
            firstPartyKeyProvisioned_ = true;
        }
    }
    keysLine_ = failureLine;
    const bool unavailable = !apiKeyProvisioned_ || !firstPartyKeyProvisioned_;
    if (unavailable != keysUnavailable_) {
        // Said once per change, for whoever started the program from a terminal.
        if (unavailable) {
            qWarning().noquote() << "zembly: waiting for the keys in the desktop's keyring";
        } else {
            qInfo().noquote() << "zembly: keys read from the desktop's keyring";
        }
    }
    setKeysUnavailable(unavailable);
    showStandingLine();
}

asio::awaitable<std::optional<std::string>>
HostController::provisionKey(const MacHostCore::KeyStore& store, QString& failureLine) {
    try {
        // A key that exists but cannot be read (a keyring not running or locked) is never
        // replaced: only a keyring that answers "no such item" gets a new one.
        co_return co_await offMainThread([&store] { return store.loadOrCreateAPIKey(); });
    } catch (const std::exception& error) {
        failureLine = ErrorLines::keysUnavailable(error);
    }
    co_return std::nullopt;
}

asio::awaitable<void> HostController::monitor() {
    asio::steady_timer sleep(services_->loop(0));
    for (;;) {
        setOllamaState(co_await onServices(detector_.detect()));
        setHostTransport(co_await pathLabel());
        if (keysUnavailable_) {
            // The keyring may have started or been unlocked since: ask again.
            if (auto pass = commands_.tryEnter())
                co_await provisionKeys();
        }
        showStandingLine();
        if (ollamaState_.kind() == OllamaState::Kind::running && !proxy_ && !didAutoStart_ &&
            !keysUnavailable_) {
            // A command in progress is a start or stop by the user: the next pass looks again.
            if (auto pass = commands_.tryEnter()) {
                didAutoStart_ = true;
                co_await startProxy();
            }
        }
        sleep.expires_after(configuration_.monitoringInterval);
        asio::error_code interrupted;
        co_await sleep.async_wait(asio::redirect_error(asio::use_awaitable, interrupted));
    }
}

asio::awaitable<QString> HostController::pathLabel() {
    const auto host = irohHost_; // kept while its path is read
    if (!host) co_return QString();
    // The path is read on the endpoint's thread: the services' thread waits for it, not this one.
    const auto path = co_await callOnServices([raw = host.get()] { return raw->liveTransport(); });
    if (!path) co_return QString();
    if (path->isRelay) co_return L("安全远程连接");
    if (isPrivateIP(path->remoteAddr)) co_return L("局域网直连");
    co_return L("P2P 直连");
}

void HostController::setOllamaState(OllamaState state) {
    ollamaState_ = std::move(state);
    Q_EMIT ollamaStateChanged();
    Q_EMIT statusChanged();
}

void HostController::setProxyPort(std::optional<std::int64_t> port) {
    proxyPort_ = port;
    Q_EMIT proxyPortChanged();
    Q_EMIT statusChanged();
}

void HostController::setTunnelURL(QString url) {
    tunnelURL_ = std::move(url);
    Q_EMIT tunnelURLChanged();
    Q_EMIT statusChanged();
}

void HostController::setApiKey(QString key) {
    apiKey_ = std::move(key);
    Q_EMIT apiKeyChanged();
}

void HostController::setLastError(QString line) {
    lastError_ = std::move(line);
    Q_EMIT lastErrorChanged();
}

QString HostController::standingLine() const {
    if (!keysLine_.isNull())
        return keysLine_;
    if (const auto& problem = defaults_.problem())
        return ErrorLines::settingsProblem(*problem, defaults_.file());
    return QString();
}

void HostController::showStandingLine() {
    const bool shown = lastError_ == standingLine_;
    standingLine_ = standingLine();
    if (shown && lastError_ != standingLine_)
        setLastError(standingLine_);
}

void HostController::clearLastError() {
    setLastError(standingLine_);
}

void HostController::setConnectionCode(QString code) {
    connectionCode_ = std::move(code);
    Q_EMIT connectionCodeChanged();
}

void HostController::setConnectedClients(qint64 count) {
    connectedClients_ = count;
    Q_EMIT connectedClientsChanged();
}

void HostController::setHostTransport(QString label) {
    hostTransport_ = std::move(label);
    Q_EMIT hostTransportChanged();
}

void HostController::setKeysUnavailable(bool unavailable) {
    keysUnavailable_ = unavailable;
    Q_EMIT keysUnavailableChanged();
}

} // namespace MacHostApp
