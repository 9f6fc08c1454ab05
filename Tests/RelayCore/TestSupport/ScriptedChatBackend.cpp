/*
 * Scripted chat back end: every call takes lock_ to count itself, and streamChat also logs its
 * arguments. holdNextChat and holdNextListModels each arm a one-shot hold that the next matching
 * call claims by swapping it out, so a hold affects exactly one call. The scripted fields (models,
 * capabilityNames, chatAnswer, failure) are read without lock_, so they are to be set while no
 * call is running.
 */
#include "TestSupport/ScriptedChatBackend.hpp"

namespace RelayCoreTests {

// Replaces any earlier unclaimed hold, and makes a fresh cancel promise so heldChatCancelled
// reports on this hold only.
std::future<Shared::ChatDeltaStream::Sink> ScriptedChatBackend::holdNextChat() {
    std::lock_guard guard(lock_);
    heldChat_.emplace();
    heldChatCancelled_ = std::make_shared<std::promise<void>>();
    return heldChat_->get_future();
}

// Requires an earlier holdNextChat, since heldChatCancelled_ starts empty; a second call for the
// same hold throws, because a std::promise gives its future only once.
std::future<void> ScriptedChatBackend::heldChatCancelled() {
    std::lock_guard guard(lock_);
    return heldChatCancelled_->get_future();
}

Platform::AsyncStream<bool>::Sink ScriptedChatBackend::holdNextListModels() {
    // The returned sink releases the gate; the value it yields is ignored by listModels.
    auto [gate, release] = Platform::AsyncStream<bool>::make();
    std::lock_guard guard(lock_);
    listModelsGate_.emplace(std::move(gate));
    return release;
}

void ScriptedChatBackend::record() {
    std::lock_guard guard(lock_);
    ++calls_;
}

asio::awaitable<std::vector<std::string>> ScriptedChatBackend::listModels() {
    record();
    std::optional<Platform::AsyncStream<bool>> gate;
    {
        std::lock_guard guard(lock_);
        // Swapping claims the gate, so only this call waits; the lock is dropped before co_await,
        // so other calls are not blocked meanwhile.
        gate.swap(listModelsGate_);
    }
    if (gate) {
        co_await gate->next();
    }
    // Checked after the gate, so a held call fails only once it is released.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return models;
}

asio::awaitable<std::set<std::string>> ScriptedChatBackend::capabilities(std::string) {
    record();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return capabilityNames;
}

Shared::ChatDeltaStream ScriptedChatBackend::streamChat(std::string model,
                                                        std::vector<Shared::ChatMessage> messages,
                                                        Shared::ChatOptions options) {
    std::optional<std::promise<Shared::ChatDeltaStream::Sink>> held;
    std::shared_ptr<std::promise<void>> cancelled;
    {
        std::lock_guard guard(lock_);
        ++calls_;
        chatCalls_.push_back({std::move(model), std::move(messages), std::move(options)});
        // Claims the hold; only a held chat gets the cancel promise, so for others the callback
        // below does nothing.
        held.swap(heldChat_);
        if (held) {
            cancelled = heldChatCancelled_;
        }
    }
    auto [stream, sink] = Shared::ChatDeltaStream::make([cancelled] {
        if (cancelled) {
            cancelled->set_value();
        }
    });
    // Held: the test feeds the stream through the sink, and nothing from chatAnswer is played.
    if (held) {
        held->set_value(sink);
        return std::move(stream);
    }
    for (const auto& delta : chatAnswer) {
        sink.yield(delta);
    }
    // Ends the stream after the whole script, passing failure, which stays null unless the test
    // set it.
    sink.finish(failure);
    return std::move(stream);
}

std::size_t ScriptedChatBackend::callCount() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<ScriptedChatBackend::ChatCall> ScriptedChatBackend::chatCalls() const {
    std::lock_guard guard(lock_);
    return chatCalls_;
}

} // namespace RelayCoreTests
