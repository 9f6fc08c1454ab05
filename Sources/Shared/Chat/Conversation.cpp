/*
 * Writes a conversation to a JSON object and reads it back, and gives an untitled conversation a
 * title taken from its first user message. encode always writes id, title, prompt, flags, messages
 * and dates, and writes each optional setting only when it is set. decode requires only id and
 * title and fills every other missing member with an empty, false or current-time value.
 */
#include "Shared/Chat/Conversation.hpp"

#include "Platform/GraphemeClusters.hpp"

#include <algorithm>

namespace Shared {

// A title counts as unset when it is empty or still equal to newConversationTitle; any other title
// is kept.
void Conversation::deriveTitleIfNeeded() {
    if (!title.empty() && title != newConversationTitle) {
        return;
    }
    // Only the first user message counts; system or assistant turns before it are skipped.
    const auto firstUserMessage =
        std::find_if(messages.begin(), messages.end(), [](const ChatMessage& message) {
            return message.role == ChatMessage::Role::user;
        });
    // With no user message yet, or an empty one, the title stays as it is, so a later call can
    // still derive one.
    if (firstUserMessage == messages.end() || firstUserMessage->content.empty()) {
        return;
    }
    // Keeps at most derivedTitleLength (24) leading grapheme clusters, so a 30-cluster message
    // gives its first 24 and a shorter one is taken whole.
    title = std::string(
        Platform::leadingGraphemeClusters(firstUserMessage->content, derivedTitleLength));
}

void Conversation::encode(Platform::JsonObjectWriter& object) const {
    object.encode("id", id);
    object.encode("title", title);
    // Absent optionals are left out of the object, and decode reads them back as absent.
    object.encodeIfPresent("model", model);
    object.encode("systemPrompt", systemPrompt);
    object.encodeIfPresent("temperature", temperature);
    object.encodeIfPresent("contextSize", contextSize);
    object.encodeIfPresent("seed", seed);
    object.encodeIfPresent("topK", topK);
    object.encodeIfPresent("topP", topP);
    object.encodeIfPresent("repeatPenalty", repeatPenalty);
    object.encode("think", think);
    object.encode("isTemporary", isTemporary);
    object.encode("messages", messages);
    object.encodeIfPresent("lastStats", lastStats);
    object.encode("createdAt", createdAt);
    object.encode("updatedAt", updatedAt);
}

// Members are read in field order; a missing date is the time it is read, so two missing dates
// may differ slightly.
Conversation Conversation::decode(const Platform::JsonObjectReader& object) {
    // A missing systemPrompt decodes as empty, think and isTemporary as false, and messages as
    // none.
    Conversation conversation;
    conversation.id = object.decode<Platform::Uuid>("id");
    conversation.title = object.decode<std::string>("title");
    conversation.model = object.decodeIfPresent<std::string>("model");
    conversation.systemPrompt = object.decodeIfPresent<std::string>("systemPrompt").value_or("");
    conversation.temperature = object.decodeIfPresent<double>("temperature");
    conversation.contextSize = object.decodeIfPresent<std::int64_t>("contextSize");
    conversation.seed = object.decodeIfPresent<std::int64_t>("seed");
    conversation.topK = object.decodeIfPresent<std::int64_t>("topK");
    conversation.topP = object.decodeIfPresent<double>("topP");
    conversation.repeatPenalty = object.decodeIfPresent<double>("repeatPenalty");
    conversation.think = object.decodeIfPresent<bool>("think").value_or(false);
    conversation.isTemporary = object.decodeIfPresent<bool>("isTemporary").value_or(false);
    conversation.messages = object.decodeIfPresent<std::vector<ChatMessage>>("messages")
                                .value_or(std::vector<ChatMessage>{});
    conversation.lastStats = object.decodeIfPresent<GenerationStats>("lastStats");
    conversation.createdAt =
        object.decodeIfPresent<Platform::Date>("createdAt").value_or(Platform::Date::now());
    conversation.updatedAt =
        object.decodeIfPresent<Platform::Date>("updatedAt").value_or(Platform::Date::now());
    return conversation;
}

} // namespace Shared
