#pragma once

#include <string>
#include <utility>
#include <vector>

namespace MacHostCore {

// What the detector found out about the local model server.
class OllamaState {
public:
    enum class Kind { running, notInstalled, installedNotRunning };

    // The server answered; `models` are its model names in the order it gave them.
    static OllamaState running(std::vector<std::string> models) {
        return OllamaState(Kind::running, std::move(models));
    }
    // No answer and no install location exists.
    static OllamaState notInstalled() { return OllamaState(Kind::notInstalled, {}); }
    // No answer, but the server is installed.
    static OllamaState installedNotRunning() { return OllamaState(Kind::installedNotRunning, {}); }

    Kind kind() const noexcept { return kind_; }
    // The model names of a running server; empty in the other states.
    const std::vector<std::string>& models() const noexcept { return models_; }

    friend bool operator==(const OllamaState&, const OllamaState&) = default;

private:
    OllamaState(Kind kind, std::vector<std::string> models)
        : kind_(kind), models_(std::move(models)) {}

    Kind kind_;
    std::vector<std::string> models_;
};

} // namespace MacHostCore
