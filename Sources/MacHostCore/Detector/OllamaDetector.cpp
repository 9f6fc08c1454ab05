#include "MacHostCore/Detector/OllamaDetector.hpp"

#include "Platform/HttpClient.hpp"
#include "Platform/JsonCoding.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace MacHostCore {

namespace {

// The reply of "api/tags": {"models":[{"name":…},…]}; other members are ignored.
struct TagsResponse {
    struct Model {
        std::string name;

        static Model decode(const Platform::JsonObjectReader& object) {
            return {object.decode<std::string>("name")};
        }
    };

    std::vector<Model> models;

    static TagsResponse decode(const Platform::JsonObjectReader& object) {
        return {object.decode<std::vector<Model>>("models")};
    }
};

// The model names of a 200 answer's body; an unexpected body lists none.
std::vector<std::string> modelNames(std::string_view body) {
    std::vector<std::string> names;
    try {
        for (auto& model : Platform::decodeJson<TagsResponse>(body).models) {
            names.push_back(std::move(model.name));
        }
    } catch (const Platform::DecodingError&) {
        names.clear();
    }
    return names;
}

// $HOME, or the home folder of the user database when it is unset.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

OllamaDetector::OllamaDetector(std::shared_ptr<Platform::HttpClient> httpClient,
                               std::string apiBaseURL, std::vector<std::string> binaryCandidates,
                               std::chrono::duration<double> timeout)
    : httpClient_(std::move(httpClient)), apiBaseURL_(std::move(apiBaseURL)),
      binaryCandidates_(std::move(binaryCandidates)), timeout_(timeout) {
}

const std::vector<std::string>& OllamaDetector::defaultBinaryCandidates() {
    static const std::vector<std::string> candidates = {
        "/usr/local/bin/ollama",
        "/opt/homebrew/bin/ollama",
        "/Applications/Ollama.app",
        homeDirectory() + "/.ollama",
        // Linux: distribution packages and the manual install, the service user's home made
        // by the install script, the systemd units and the data folder of packaged units.
        "/usr/bin/ollama",
        "/usr/share/ollama",
        "/etc/systemd/system/ollama.service",
        "/usr/lib/systemd/system/ollama.service",
        "/var/lib/ollama",
        "/snap/bin/ollama",
    };
    return candidates;
}

asio::awaitable<OllamaState> OllamaDetector::detect() const {
    if (auto models = co_await probeAPI()) {
        co_return OllamaState::running(std::move(*models));
    }
    co_return isInstalled() ? OllamaState::installedNotRunning() : OllamaState::notInstalled();
}

asio::awaitable<std::optional<std::vector<std::string>>> OllamaDetector::probeAPI() const {
    Platform::HttpRequest request;
    request.url = apiBaseURL_;
    if (request.url.empty() || request.url.back() != '/') {
        request.url += '/';
    }
    request.url += "api/tags";
    // At least a millisecond (libcurl takes zero as no limit), at most a year.
    const double seconds = timeout_.count() > 0.001 ? std::min(timeout_.count(), 3.15e7) : 0.001;
    const auto limit =
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    request.idleTimeout = limit;
    request.totalTimeout = limit;
    try {
        auto response = co_await httpClient_->send(std::move(request));
        if (response.status != 200) {
            co_return std::nullopt;
        }
        co_return modelNames(co_await response.readAll());
    } catch (const Platform::HttpError&) {
        co_return std::nullopt;
    }
}

bool OllamaDetector::isInstalled() const {
    for (const auto& candidate : binaryCandidates_) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            return true;
        }
    }
    return false;
}

} // namespace MacHostCore
