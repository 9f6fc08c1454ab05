/*
 * Implements the scripted back end. The one-shot calls either rethrow the test's failure or return
 * the fixed lists. streamChat either plays the canned deltas at once or queues the chat with its
 * sink for the test. Queued chats pass between threads through a mutex-guarded queue and a
 * condition variable.
 */
#include "ScriptedChatBackend.hpp"

#include <chrono>
#include <stdexcept>

namespace RelayCoreTests {

asio::awaitable<std::vector<std::string>> ScriptedChatBackend::listModels() {
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return models;
}

asio::awaitable<std::set<std::string>> ScriptedChatBackend::capabilities(std::string) {
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return modelCapabilities;
}

Shared::ChatDeltaStream ScriptedChatBackend::streamChat(std::string model,
                                                        std::vector<Shared::ChatMessage> messages,
                                                        Shared::ChatOptions options) {
    auto [stream, sink] = Shared::ChatDeltaStream::make();
    // All canned deltas are yielded and the stream is finished before it is returned, so the
    // caller reads a complete stream.
    if (cannedAnswer) {
        for (const auto& delta : *cannedAnswer) {
            sink.yield(delta);
        }
        sink.finish();
        return std::move(stream);
    }
    {
        std::lock_guard lock(mutex_);
        // The sink goes to the test, which feeds and ends this stream later.
        chats_.push_back({std::move(model), std::move(messages), std::move(options), sink});
    }
    chatArrived_.notify_all();
    return std::move(stream);
}

ScriptedChatBackend::Chat ScriptedChatBackend::nextChat() {
    std::unique_lock lock(mutex_);
    // A chat queued before the call is taken without waiting; after ten seconds with none, this
    // throws.
    if (!chatArrived_.wait_for(lock, std::chrono::seconds(10),
                               [this] { return !chats_.empty(); })) {
        throw std::runtime_error("no chat reached the back end");
    }
    auto chat = std::move(chats_.front());
    chats_.pop_front();
    return chat;
}

} // namespace RelayCoreTests
