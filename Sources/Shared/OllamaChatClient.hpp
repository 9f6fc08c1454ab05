#pragma once

#include "Platform/HttpClient.hpp"
#include "Shared/ChatAnswerDecoder.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/OllamaClientError.hpp"
#include "Shared/OllamaEndpoint.hpp"

#include <asio.hpp>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Shared {

// The chat back end that talks to an Ollama model server (or anything with its API, such as the
// authenticating proxy). Keeps no state between calls and never retries; calls may overlap.
class OllamaChatClient final : public ChatStreaming {
public:
    // An error answer of a chat is read up to the line that brings it to this many characters.
    static constexpr std::size_t errorTextLength = 801;
    // Hard bounds on one unfinished line: of an error answer (cut there), and of a chat answer
    // (a longer line fails the chat with invalidResponse).
    static constexpr std::size_t maxErrorLineLength = 64 * 1024;
    static constexpr std::size_t maxChatLineLength = ChatAnswerDecoder::defaultMaxLineLength;
    // Deltas a chat's consumer may leave unread before the answer stops being read.
    static constexpr std::size_t deltasAhead = 16;

    // Chats run in tasks on `executor`; every request goes through `session`.
    OllamaChatClient(OllamaEndpoint endpoint, std::shared_ptr<Platform::HttpClient> session,
                     asio::any_io_executor executor);

    using ChatStreaming::streamChat;

    asio::awaitable<std::vector<std::string>> listModels() override;
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override;
    asio::awaitable<ModelDetail> modelDetail(std::string model) override;
    ChatDeltaStream streamChat(std::string model, std::vector<ChatMessage> messages,
                               ChatOptions options) override;

    const OllamaEndpoint& endpoint() const noexcept { return endpoint_; }

private:
    Platform::HttpRequest request(std::string method, std::string_view path,
                                  std::string body) const;
    // The body of a 200 answer; any other status fails with httpStatus and an empty body.
    asio::awaitable<std::string> fetch(Platform::HttpRequest request) const;

    OllamaEndpoint endpoint_;
    std::shared_ptr<Platform::HttpClient> session_;
    asio::any_io_executor executor_;
};

} // namespace Shared
