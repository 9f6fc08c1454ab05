// The controller's commands: start and stop sharing, the remote connection, the pairing code,
// the quick tunnel and the key reset.

#include "MacHostApp/Controller/ErrorLines.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Controller/HostControllerTasks.hpp"
#include "MacHostApp/Controller/PairingCodeFile.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "MacHostCore/Transport/CloudflaredLocator.hpp"
#include "MacHostCore/Transport/CloudflaredTunnel.hpp"
#include "Platform/HostInfo.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Uuid.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <cstdlib>

namespace MacHostApp {
namespace {

// Reads ZEMBLY_RELAY on every call, so the pairing-code file is written only while the variable is
// set and equals IrohTransport's libraryDefaultsKeyword exactly; an unset variable or any other
// value means no file.
bool writesPairingCodeFile() {
    const char* relay = std::getenv("ZEMBLY_RELAY");
    return relay != nullptr && std::string_view(relay) == RelayCore::IrohTransport::libraryDefaultsKeyword;
}

} // namespace

void HostController::toggleSharing() {
    // A press while a start or stop is under way is one press too many.
    if (auto pass = commands_.tryEnter()) spawn(toggle(std::move(*pass)));
}

// Unlike toggleSharing, a reset is never dropped: reset() waits its turn at commands_.enter()
// behind whatever command is running.
void HostController::resetAPIKey() { spawn(reset()); }

void HostController::shutDown() {
    spawn(stopForShutDown());
}

// The pass lives in this coroutine's frame, so it is held for as long as the start or stop runs.
asio::awaitable<void> HostController::toggle(CommandGate::Pass) {
    if (proxy_) {
        co_await stopProxy();
    } else {
        co_await startProxy();
    }
}

asio::awaitable<void> HostController::stopForShutDown() {
    // Not after the command in progress: a start may wait seconds for a relay. Whatever it
    // brings up later stops again (closing_) or goes with the controller.
    closing_ = true;
    didAutoStart_ = true;
    co_await stopProxy();
    // Emitted once the tunnel, the pairing host and the proxy have been told to stop; the host's
    // own stop runs on the services' thread and is not awaited here.
    Q_EMIT shutDownFinished();
}

asio::awaitable<void> HostController::startProxy() {
    // Checked first so that a start arriving after shutDown brings nothing up.
    if (closing_)
        co_return;
    if (ollamaState_.kind() != MacHostCore::OllamaState::Kind::running) {
        setLastError(L("Ollama 未运行, 无法开启代理"));
        co_return;
    }
    if (keysUnavailable_) {
        // Without its keys the proxy would turn every request away: say what is missing.
        setLastError(standingLine_);
        co_return;
    }
    // Kept in a local until start succeeds, so a failed start leaves proxy_ empty and the next
    // toggle tries to start again.
    auto proxy = std::make_shared<MacHostCore::AuthProxy>(MacHostCore::AuthProxyConfiguration(
        configuration_.proxyListenHost, configuration_.proxyListenPort, configuration_.upstreamHost,
        configuration_.upstreamPort, apiKey_.toStdString(), 60, firstPartyKey_, 240,
        std::chrono::seconds(60), false));
    try {
        // start runs on the worker thread; the raw pointer stays valid because the local
        // shared_ptr outlives the await.
        co_await offMainThread([starting = proxy.get()] { starting->start(); });
    } catch (const std::exception& error) {
        setLastError(ErrorLines::proxyStartFailed(error, configuration_.proxyListenPort));
        co_return;
    }
    // proxy_ and proxyPort_ are set before pairing begins, because startRemotePairing and
    // updateConnectionCode both return early without them.
    proxy_ = proxy;
    setProxyPort(proxy->port());
    clearLastError();

    // Cleared on every start so that a failure from an earlier start is not reported after a load
    // that succeeds.
    identityFailureLine_ = QString();
    try {
        identity_ = co_await offMainThread([this] { return identityStore_.loadOrCreate(); });
    } catch (const std::exception& error) {
        // A missing identity does not stop the proxy. With identity_ empty, updateConnectionCode
        // publishes no code, and the failure line is shown once pairing has started.
        identity_.reset();
        identityFailureLine_ = ErrorLines::remoteConnectionFailed(error);
    }
    // Taken before pairing starts so that the connection code carries it.
    sessionToken_ = co_await takeSessionToken();
    // Clears the code until the host's ticket is known: an absent ticket always yields an empty
    // code.
    updateConnectionCode(std::nullopt, std::nullopt);
    co_await startRemotePairing();
}

asio::awaitable<std::string> HostController::takeSessionToken() {
    // A stored, non-empty token is reused, so codes from successive starts share one token until
    // reset removes it.
    if (auto stored = defaults_.string(sessionTokenKey); stored && !stored->empty()) co_return *stored;
    std::string token = Platform::Uuid::random().uuidString();
    try {
        // Capturing token by reference works because this coroutine waits for the call to finish
        // before it returns token.
        co_await offMainThread([this, &token] { defaults_.setString(sessionTokenKey, token); });
    } catch (const std::exception& error) {
        // The token still serves this start; the next one makes another.
        qWarning().noquote() << "zembly: could not store the session token:" << error.what();
    }
    co_return token;
}

asio::awaitable<void> HostController::startRemotePairing() {
    // proxyPort_ may have been cleared by a stop while this start was waiting; then there is
    // nothing to pair with.
    if (!proxyPort_) co_return;
    auto backend = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint("http://127.0.0.1:" + std::to_string(*proxyPort_), firstPartyKey_),
        http_, services_->loop(0).get_executor());

    std::optional<Platform::Bytes> secret;
    try {
        const auto stored = co_await offMainThread([this] { return irohSecretStore_.loadOrCreate(); });
        secret = Platform::Bytes(stored.bytes().begin(), stored.bytes().end());
    } catch (const std::exception&) {
        // The host then makes a key of its own for this run.
    }

    // The relay list is refreshed on the services' thread before current() picks from it;
    // relayListCaInfo replaces the system CAs when it is set.
    co_await onServices(RelayCore::RelayRegistry::refresh(
        RelayCore::RelayRegistry::Http{*http_, configuration_.relayListCaInfo}, defaults_));
    auto host = RelayCore::IrohChatHost::create(std::move(secret), std::move(backend),
                                                RelayCore::RelayRegistry::current(defaults_), false,
                                                defaults_);
    // hosts_ holds weak references, so entries for hosts that are already destroyed are pruned
    // here instead of piling up across restarts.
    std::erase_if(hosts_, [](const auto& made) { return made.expired(); });
    hosts_.push_back(host);
    // Each host's callbacks carry its own generation. stopRemotePairing increments the counter, so
    // counts from any earlier host fail the check in onClientCount.
    const std::uint64_t generation = ++hostGeneration_;
    host->onClientCountChanged = [this, executor = mainThread_.get_executor(),
                                  generation](std::int64_t count) {
        // The callback may fire on another thread, so the count is posted to the main thread
        // before any state is touched.
        asio::post(executor, [this, generation, count] { onClientCount(generation, count); });
    };
    try {
        // startHost is given &closing_ so that a shutdown arriving while the host comes up still
        // stops it.
        co_await onServices(startHost(host.get(), &closing_));
    } catch (const std::exception& error) {
        // irohHost_ stays unset, so no code is published and stopRemotePairing has no host to
        // stop.
        setLastError(ErrorLines::remoteConnectionFailed(error));
        co_return;
    }
    irohHost_ = host;

    // Both are read on the endpoint's thread: the services' thread waits for them.
    std::string ticket;
    try {
        // The code cannot be made without a ticket: on failure the error is shown and the code
        // stays empty.
        ticket = co_await callOnServices([raw = host.get()] { return raw->ticket(); });
    } catch (const std::exception& error) {
        setLastError(ErrorLines::remoteConnectionFailed(error));
        co_return;
    }
    std::optional<std::string> endpointId;
    try {
        // The endpoint id is optional. If it cannot be read, the code is published without it.
        endpointId = co_await callOnServices([raw = host.get()] { return raw->endpointId(); });
    } catch (const std::exception&) {
    }
    updateConnectionCode(std::move(ticket), std::move(endpointId));
    if (!identityFailureLine_.isNull()) {
        // Without an identity there is no pairing code: say so rather than wait for one.
        setLastError(identityFailureLine_);
    } else {
        clearLastError();
    }
}

void HostController::onClientCount(std::uint64_t hostGeneration, std::int64_t count) {
    // A count from a host that was stopped (or replaced) since describes no phone of now.
    if (hostGeneration != hostGeneration_ || !irohHost_) return;
    setConnectedClients(count);
}

void HostController::updateConnectionCode(std::optional<std::string> irohTicket,
                                          std::optional<std::string> endpointId) {
    // A code exists only while the proxy runs, an identity is loaded and a ticket is known.
    // Passing nullopt is how every other caller clears it.
    if (!proxy_ || !identity_ || !irohTicket) {
        setConnectionCode(QString());
        return;
    }
    const Shared::PairingCode code{
        .deviceName = Platform::HostInfo::localizedName(configuration_.machineInfo).value_or("Mac"),
        .apiKey = firstPartyKey_,
        .macPublicKeyRaw = identity_->publicKeyRaw(),
        .sessionToken = sessionToken_,
        .irohTicket = std::move(irohTicket),
        .endpointId = std::move(endpointId),
    };
    const std::string text = code.encoded();
    setConnectionCode(QString::fromStdString(text));
    if (writesPairingCodeFile()) {
        // The file is written on the worker, away from the main thread. text is copied into the
        // task because this call returns before the task runs.
        asio::post(worker_, [text] {
            try {
                writePairingCodeFile(Platform::HostInfo::desktopDirectory() / pairingCodeFileName,
                                     text);
            } catch (const std::exception&) {
                // The file is a convenience; without a desktop folder there is none.
            }
        });
    }
}

asio::awaitable<void> HostController::stopProxy() {
    // The tunnel and the pairing host are stopped first because both point at the proxy's port.
    stopTunnel();
    stopRemotePairing();
    if (proxy_) co_await offMainThread([stopping = proxy_.get()] { stopping->stop(); });
    // proxy_ is reset only after stop() returns on the worker, so the awaited lambda never holds a
    // dangling pointer.
    proxy_.reset();
    setProxyPort(std::nullopt);
    setConnectionCode(QString());
}

void HostController::stopRemotePairing() {
    // Not awaited: the host closes its connections while the caller goes on.
    if (irohHost_) stopHost(std::exchange(irohHost_, nullptr));
    // Incremented even when there is no host, so counts already posted for an earlier host are
    // ignored.
    ++hostGeneration_;
    setConnectedClients(0);
    updateConnectionCode(std::nullopt, std::nullopt);
}

asio::awaitable<void> HostController::startHost(RelayCore::IrohChatHost* host,
                                                const std::atomic<bool>* closing) {
    co_await host->start();
    // The controller ended while the host came up: nobody will stop it but this.
    if (*closing) co_await host->stop();
}

void HostController::stopHost(std::shared_ptr<RelayCore::IrohChatHost> host) {
    // Only stops that have already finished are pruned; wait_for with zero seconds never blocks.
    std::erase_if(hostsStopping_, [](const std::future<void>& stop) {
        return stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The lambda owns a shared_ptr to the host, which keeps the host alive until its stop
    // completes even though irohHost_ has let go of it.
    hostsStopping_.push_back(asio::co_spawn(
        services_->loop(0), [host]() -> asio::awaitable<void> { co_await host->stop(); },
        asio::use_future));
}

asio::awaitable<void> HostController::startTunnel() {
    if (!proxyPort_) {
        setLastError(L("先开启代理再开公网隧道"));
        co_return;
    }
    // Uses the configured candidates when they are given and the locator's defaults otherwise;
    // locate() yields an executable or nothing.
    const auto executable =
        MacHostCore::CloudflaredLocator(configuration_.cloudflaredCandidates.value_or(
                                            MacHostCore::CloudflaredLocator::defaultCandidates()))
            .locate();
    if (!executable) {
        setLastError(L("未找到 cloudflared (App 内置缺失且系统未安装)"));
        co_return;
    }
    // Stored in tunnel_ only after start returns a URL, so a failed start destroys the tunnel
    // object with this frame.
    auto tunnel = std::make_unique<MacHostCore::CloudflaredTunnel>(
        services_->loop(0).get_executor(), *executable, *proxyPort_, std::chrono::seconds(30));
    std::string url;
    try {
        url = co_await onServices(tunnel->start());
    } catch (const std::exception& error) {
        setLastError(ErrorLines::tunnelStartFailed(error));
        co_return;
    }
    setTunnelURL(QString::fromStdString(url));
    tunnel_ = std::move(tunnel);
    clearLastError();
}

void HostController::stopTunnel() {
    // tunnel_ may be null when no tunnel runs, so stop() is called only on a live one.
    if (tunnel_) tunnel_->stop();
    tunnel_.reset();
    setTunnelURL(QString());
}

asio::awaitable<void> HostController::reset() {
    const auto pass = co_await commands_.enter();
    try {
        // The keys are replaced in order: the API key, then the first-party key, then the iroh
        // secret. A failure part-way keeps any replacement already made, shows the error and skips
        // the restart below.
        const std::string apiKey =
            co_await offMainThread([this] { return keyStore_.replaceAPIKey(); });
        setApiKey(QString::fromStdString(apiKey));
        apiKeyProvisioned_ = true;
        firstPartyKey_ =
            co_await offMainThread([this] { return firstPartyKeyStore_.replaceAPIKey(); });
        firstPartyKeyProvisioned_ = true;
        // A secret that stays would keep every earlier pairing working: that is a failure too.
        co_await offMainThread([this] { irohSecretStore_.reset(); });
    } catch (const std::exception& error) {
        setLastError(ErrorLines::keyResetFailed(error));
        co_return;
    }
    // Fresh keys end the keys-unavailable state, so its line is dropped and the standing line is
    // shown again.
    if (keysUnavailable_) {
        keysLine_ = QString();
        setKeysUnavailable(false);
        showStandingLine();
    }
    try {
        // Removing the token makes the next start create a new one, so codes made before the reset
        // no longer match.
        co_await offMainThread([this] { defaults_.remove(sessionTokenKey); });
    } catch (const std::exception& error) {
        qWarning().noquote() << "zembly: could not forget the session token:" << error.what();
    }
    // A restart happens only when sharing was on. The tunnel comes back only if it was running
    // before and the proxy started again.
    if (proxy_) {
        const bool tunnelRan = tunnel_ != nullptr;
        co_await stopProxy();
        co_await startProxy();
        if (tunnelRan && proxy_) co_await startTunnel();
    }
}

} // namespace MacHostApp
