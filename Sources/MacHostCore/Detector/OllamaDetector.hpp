#pragma once

#include "MacHostCore/Detector/OllamaState.hpp"

#include <asio/awaitable.hpp>

namespace Platform {
class HttpClient;
}

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MacHostCore {

// Tells whether the local model server runs (and which models it offers), is installed but
// stopped, or is missing: asks its API for the model list, then looks for its install places.
class OllamaDetector {
public:
    // Requests go through `httpClient`. `apiBaseURL` is the API root
    // ("http://127.0.0.1:11434"); `binaryCandidates` are paths whose existence means
    // "installed"; `timeout` bounds the whole API request.
    OllamaDetector(std::shared_ptr<Platform::HttpClient> httpClient, std::string apiBaseURL,
                   std::vector<std::string> binaryCandidates,
                   std::chrono::duration<double> timeout);

    // Where the server is usually installed; built once, on first use.
    static const std::vector<std::string>& defaultBinaryCandidates();

    // Never fails: every way the API does not answer as expected counts as no answer.
    asio::awaitable<OllamaState> detect() const;

    const std::string& apiBaseURL() const noexcept { return apiBaseURL_; }
    const std::vector<std::string>& binaryCandidates() const noexcept { return binaryCandidates_; }
    std::chrono::duration<double> timeout() const noexcept { return timeout_; }

private:
    // The model names, or nothing when the server did not answer 200.
    asio::awaitable<std::optional<std::vector<std::string>>> probeAPI() const;
    bool isInstalled() const;

    std::shared_ptr<Platform::HttpClient> httpClient_;
    std::string apiBaseURL_;
    std::vector<std::string> binaryCandidates_;
    std::chrono::duration<double> timeout_;
};

} // namespace MacHostCore
