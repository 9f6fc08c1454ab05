/*
 * Turns the model server's detected state, the proxy's port and the tunnel's URL into one of five
 * status kinds, and maps each kind to a menu title and a symbol name. The state-based constructor
 * and the static factories all go through the private constructor, so each kind's optional fields
 * are set only where that kind uses them. menuTitle relies on this when it dereferences the port
 * of `serving` and the URL of `exposed`.
 */
#include "MacHostCore/UI/HostStatus.hpp"

#include <curl/curl.h>

#include <memory>

namespace MacHostCore {

namespace {

// Frees the libcurl URL handle on every return path of hostOf.
struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct CurlStringDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

// The URL's host without IPv6 brackets, or nothing when it has none.
std::optional<std::string> hostOf(const std::string& url) {
    const std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    // CURLU_NON_SUPPORT_SCHEME accepts any scheme, so a URL whose scheme libcurl does not speak
    // still yields a host. A failed allocation or parse gives nothing.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* rawHost = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // Takes ownership of the libcurl-allocated string only after a successful get. The std::string
    // copied on the next line outlives it.
    const std::unique_ptr<char, CurlStringDeleter> owned(rawHost);
    std::string host(rawHost);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return host;
}

} // namespace

HostStatus::HostStatus(Kind kind, std::vector<std::string> models, std::optional<std::int64_t> port,
                       std::optional<std::string> publicURL)
    : kind_(kind), models_(std::move(models)), port_(port), publicURL_(std::move(publicURL)) {
}

// Starts as ollamaNotInstalled with empty fields and upgrades from there. A running server with no
// proxy port is `ready` even when a tunnel URL is given. A port without a URL is `serving`, and
// both together make `exposed`. Models are copied only for a running server.
HostStatus::HostStatus(const OllamaState& ollama, std::optional<std::int64_t> proxyPort,
                       std::optional<std::string> tunnelURL)
    : HostStatus(Kind::ollamaNotInstalled, {}, std::nullopt, std::nullopt) {
    switch (ollama.kind()) {
    case OllamaState::Kind::notInstalled:
        break;
    case OllamaState::Kind::installedNotRunning:
        kind_ = Kind::ollamaNotRunning;
        break;
    case OllamaState::Kind::running:
        models_ = ollama.models();
        if (!proxyPort) {
            kind_ = Kind::ready;
        } else if (!tunnelURL) {
            kind_ = Kind::serving;
            port_ = proxyPort;
        } else {
            kind_ = Kind::exposed;
            port_ = proxyPort;
            publicURL_ = std::move(tunnelURL);
        }
        break;
    }
}

HostStatus HostStatus::ready(std::vector<std::string> models) {
    return HostStatus(Kind::ready, std::move(models), std::nullopt, std::nullopt);
}

HostStatus HostStatus::serving(std::vector<std::string> models, std::int64_t port) {
    return HostStatus(Kind::serving, std::move(models), port, std::nullopt);
}

HostStatus HostStatus::exposed(std::vector<std::string> models, std::int64_t port,
                               std::string publicURL) {
    return HostStatus(Kind::exposed, std::move(models), port, std::move(publicURL));
}

HostStatus HostStatus::ollamaNotInstalled() {
    return HostStatus(Kind::ollamaNotInstalled, {}, std::nullopt, std::nullopt);
}

HostStatus HostStatus::ollamaNotRunning() {
    return HostStatus(Kind::ollamaNotRunning, {}, std::nullopt, std::nullopt);
}

bool HostStatus::isProxyRunning() const noexcept {
    return kind_ == Kind::serving || kind_ == Kind::exposed;
}

std::string HostStatus::menuTitle() const {
    switch (kind_) {
    case Kind::ready:
        return "就绪 (代理未开启)";
    case Kind::serving:
        // The port is present here because both paths to `serving` set it.
        return "服务中 127.0.0.1:" + std::to_string(*port_);
    case Kind::exposed:
        return "公网暴露中 " + hostOf(*publicURL_).value_or(*publicURL_);
    case Kind::ollamaNotInstalled:
        return "未检测到 Ollama";
    case Kind::ollamaNotRunning:
        return "Ollama 未运行";
    }
    // Reached only for a value outside the enumerators, and gives an empty title.
    return {};
}

// The views point at string literals with static storage, so they stay valid after the call.
std::string_view HostStatus::symbolName() const noexcept {
    switch (kind_) {
    case Kind::ready:
        return "shield";
    case Kind::serving:
        return "shield.checkered";
    case Kind::exposed:
        return "dot.radiowaves.left.and.right";
    case Kind::ollamaNotInstalled:
        return "questionmark.circle";
    case Kind::ollamaNotRunning:
        return "moon.zzz";
    }
    return {};
}

} // namespace MacHostCore
