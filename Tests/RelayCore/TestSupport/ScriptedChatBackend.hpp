#pragma once

#include "Shared/Chat/ChatStreaming.hpp"

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace RelayCoreTests {

// A chat back end with canned answers, for tests: it records what it is asked and answers
// with its script, fails every call by throwing `failure` when set, or hands a chat's stream to
// the test to feed (holdChats).
class ScriptedChatBackend : public Shared::ChatStreaming {
public:
    struct ChatCall {
        std::string model;
        std::vector<Shared::ChatMessage> messages;
        Shared::ChatOptions options;
    };

    std::vector<std::string> models{"llama3.2:latest", "qwen3:8b"};
    std::set<std::string> capabilityNames{"completion", "tools"};
    std::vector<Shared::ChatDelta> chatAnswer;
    std::exception_ptr failure;

    // The next chat's stream is fed by the test: the future gives its sink.
    std::future<Shared::ChatDeltaStream::Sink> holdNextChat();
    // Ready once the consumer of the held chat has ended it (before its sink finished it).
    std::future<void> heldChatCancelled();
    // The next listModels answers only once the returned sink yields or finishes.
    Platform::AsyncStream<bool>::Sink holdNextListModels();

    asio::awaitable<std::vector<std::string>> listModels() override;
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override;
    Shared::ChatDeltaStream streamChat(std::string model, std::vector<Shared::ChatMessage> messages,
                                       Shared::ChatOptions options) override;
    using Shared::ChatStreaming::streamChat;

    std::size_t callCount() const;
    std::vector<ChatCall> chatCalls() const;

private:
    void record();

    mutable std::mutex lock_;
    std::size_t calls_ = 0;
    std::vector<ChatCall> chatCalls_;
    std::optional<std::promise<Shared::ChatDeltaStream::Sink>> heldChat_;
    std::shared_ptr<std::promise<void>> heldChatCancelled_;
    std::optional<Platform::AsyncStream<bool>> listModelsGate_;
};

} // namespace RelayCoreTests
