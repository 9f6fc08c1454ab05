#pragma once

#include "MacHostCore/Detector/OllamaState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacHostCore {

// The menu's status: the model server's state, the proxy's port and the quick tunnel's URL.
class HostStatus {
public:
    enum class Kind { ready, serving, exposed, ollamaNotInstalled, ollamaNotRunning };

    // The model server's state comes first: while it is not running the status says so,
    // whatever runs besides. A tunnel URL counts only while the proxy runs.
    HostStatus(const OllamaState& ollama, std::optional<std::int64_t> proxyPort,
               std::optional<std::string> tunnelURL);

    static HostStatus ready(std::vector<std::string> models);
    static HostStatus serving(std::vector<std::string> models, std::int64_t port);
    static HostStatus exposed(std::vector<std::string> models, std::int64_t port,
                              std::string publicURL);
    static HostStatus ollamaNotInstalled();
    static HostStatus ollamaNotRunning();

    Kind kind() const noexcept { return kind_; }
    // Model names of `ready`, `serving` and `exposed`; empty otherwise.
    const std::vector<std::string>& models() const noexcept { return models_; }
    // The proxy's port of `serving` and `exposed`.
    std::optional<std::int64_t> port() const noexcept { return port_; }
    // The tunnel's public URL of `exposed`.
    const std::optional<std::string>& publicURL() const noexcept { return publicURL_; }

    bool isProxyRunning() const noexcept;
    std::string menuTitle() const;
    std::string_view symbolName() const noexcept;

    friend bool operator==(const HostStatus&, const HostStatus&) = default;

private:
    HostStatus(Kind kind, std::vector<std::string> models, std::optional<std::int64_t> port,
               std::optional<std::string> publicURL);

    Kind kind_;
    std::vector<std::string> models_;
    std::optional<std::int64_t> port_;
    std::optional<std::string> publicURL_;
};

} // namespace MacHostCore
