/*
 * Gives the default behaviour of a chat back end, and a helper that reduces a delta stream to its
 * token texts.
 */
#include "Shared/Chat/ChatStreaming.hpp"

#include <utility>

namespace Shared {

asio::awaitable<ModelDetail> ChatStreaming::modelDetail(std::string model) {
    auto capabilitySet = co_await capabilities(model);
    co_return ModelDetail{.name = std::move(model), .capabilities = std::move(capabilitySet)};
}

std::optional<LivePathInfo> ChatStreaming::livePath() const {
    return std::nullopt;
}

asio::awaitable<void> ChatStreaming::close() {
    co_return;
}

ChatDeltaStream ChatStreaming::streamChat(std::string model, std::vector<ChatMessage> messages) {
    // Forwards to the virtual overload with every option left absent.
    return streamChat(std::move(model), std::move(messages), ChatOptions{});
}

Platform::AsyncStream<std::string> tokens(const asio::any_io_executor& executor,
                                          ChatDeltaStream source) {
    return Platform::AsyncStream<std::string>::spawn(
        executor,
        [source = std::move(source)](
            Platform::AsyncStream<std::string>::Sink sink) mutable -> asio::awaitable<void> {
            // Thinking and Done deltas are dropped; the result ends as the source ends, and an
            // error from the source is thrown out of the task.
            while (auto delta = co_await source.next()) {
                if (auto* token = std::get_if<ChatDelta::Token>(&delta->value)) {
                    // The text is moved out of the delta, which is not used again.
                    sink.yield(std::move(token->text));
                }
            }
        });
}

} // namespace Shared
