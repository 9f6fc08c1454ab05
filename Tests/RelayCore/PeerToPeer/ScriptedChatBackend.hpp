#pragma once

#include "Shared/Tunnel/ChatStreaming.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace RelayCoreTests {

// A chat back end whose answers the test gives: fixed lists for the one-shot requests, and
// for every chat a stream that the test feeds through the sink that nextChat() hands out.
class ScriptedChatBackend : public Shared::ChatStreaming {
public:
    struct Chat {
        std::string model;
        std::vector<Shared::ChatMessage> messages;
        Shared::ChatOptions options;
        Shared::ChatDeltaStream::Sink sink;
    };

    std::vector<std::string> models{"llama3.2:latest", "qwen3:8b"};
    std::set<std::string> modelCapabilities{"completion", "tools"};
    // Thrown by listModels and capabilities when set.
    std::exception_ptr failure;
    // When set, every chat is answered with these deltas at once instead of through nextChat().
    std::optional<std::vector<Shared::ChatDelta>> cannedAnswer;

    asio::awaitable<std::vector<std::string>> listModels() override;
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override;
    using ChatStreaming::streamChat;
    Shared::ChatDeltaStream streamChat(std::string model, std::vector<Shared::ChatMessage> messages,
                                       Shared::ChatOptions options) override;

    // The next chat the back end was asked for, waiting up to ten seconds for it.
    Chat nextChat();

private:
    std::mutex mutex_;
    std::condition_variable chatArrived_;
    std::deque<Chat> chats_;
};

} // namespace RelayCoreTests
