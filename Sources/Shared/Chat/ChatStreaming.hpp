#pragma once

#include "Platform/AsyncStream.hpp"
#include "Shared/Chat/ChatDelta.hpp"
#include "Shared/Chat/ChatOptions.hpp"
#include "Shared/Chat/LivePathInfo.hpp"
#include "Shared/Chat/ModelDetail.hpp"
#include "Shared/ChatMessage.hpp"

#include <asio.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Shared {

using ChatDeltaStream = Platform::AsyncStream<ChatDelta>;

// A chat back end: lists models, reports a model's capabilities and detail, streams answers.
// Implementations accept concurrent calls.
class ChatStreaming {
public:
    virtual ~ChatStreaming() = default;

    virtual asio::awaitable<std::vector<std::string>> listModels() = 0;
    virtual asio::awaitable<std::set<std::string>> capabilities(std::string model) = 0;
    // By default: the name and capabilities(model), nothing else; its error passes unchanged.
    virtual asio::awaitable<ModelDetail> modelDetail(std::string model);
    // Returns at once; the answer arrives through the stream.
    virtual ChatDeltaStream streamChat(std::string model, std::vector<ChatMessage> messages,
                                       ChatOptions options) = 0;
    // By default no path information.
    virtual std::optional<LivePathInfo> livePath() const;
    // By default does nothing.
    virtual asio::awaitable<void> close();

    // streamChat with no option set. (An implementation brings it into scope with
    // `using ChatStreaming::streamChat;`.)
    ChatDeltaStream streamChat(std::string model, std::vector<ChatMessage> messages);
};

// The answer text of a delta stream: token texts only, ending as the source ends. Reads the
// source in a task on `executor`, which the consumer ending the result cancels.
Platform::AsyncStream<std::string> tokens(const asio::any_io_executor& executor,
                                          ChatDeltaStream source);

} // namespace Shared
