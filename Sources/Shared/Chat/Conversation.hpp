#pragma once

#include "Platform/Date.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Uuid.hpp"
#include "Shared/Chat/GenerationStats.hpp"
#include "Shared/ChatMessage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// One saved chat of a client: its turns, the model and sampling settings chosen for it, the
// statistics of its last answer, its title and dates. Identified by id.
struct Conversation {
    // The title a new conversation carries until it gets one.
    static constexpr std::string_view newConversationTitle = "新对话";
    // How many characters of the first user message become the title.
    static constexpr std::size_t derivedTitleLength = 24;

    Platform::Uuid id = Platform::Uuid::random();
    std::string title = std::string(newConversationTitle);
    std::optional<std::string> model{};
    std::string systemPrompt{};
    std::optional<double> temperature{};
    std::optional<std::int64_t> contextSize{};
    std::optional<std::int64_t> seed{};
    std::optional<std::int64_t> topK{};
    std::optional<double> topP{};
    std::optional<double> repeatPenalty{};
    bool think = false;
    bool isTemporary = false;
    std::vector<ChatMessage> messages{};
    std::optional<GenerationStats> lastStats{};
    Platform::Date createdAt = Platform::Date::now();
    Platform::Date updatedAt = Platform::Date::now();

    // A new or untitled conversation takes the first characters of its first user message as
    // its title, when that message has text. Nothing else changes.
    void deriveTitleIfNeeded();

    void encode(Platform::JsonObjectWriter& object) const;
    static Conversation decode(const Platform::JsonObjectReader& object);

    // Messages compare by role, content and images only.
    bool operator==(const Conversation&) const = default;
};

} // namespace Shared
