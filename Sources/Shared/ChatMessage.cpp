/*
 * Maps roles to and from their JSON text and serialises a message. The id is never written, so
 * each decoded message keeps the fresh id that its default initializer gives it.
 */
#include "Shared/ChatMessage.hpp"

#include <utility>

namespace Shared {

std::string_view ChatMessage::roleText(Role role) {
    switch (role) {
    case Role::system:
        return "system";
    case Role::user:
        return "user";
    case Role::assistant:
        return "assistant";
    }
    // Reached only for a value outside the three enumerators, which is written as user.
    return "user";
}

std::optional<ChatMessage::Role> ChatMessage::parseRole(std::string_view text) {
    // Parsing goes through roleText, so both directions use the same three strings; any other
    // text, including a case variant, gives none.
    for (auto candidate : {Role::system, Role::user, Role::assistant}) {
        if (roleText(candidate) == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

void ChatMessage::encode(Platform::JsonObjectWriter& object) const {
    object.encode("role", std::string(roleText(role)));
    object.encode("content", content);
    // An empty image list is left out, and decode reads a missing list back as empty.
    if (!images.empty()) {
        object.encode("images", images);
    }
    object.encodeIfPresent("thinking", thinking);
    object.encode("createdAt", createdAt);
    object.encodeIfPresent("model", model);
}

ChatMessage ChatMessage::decode(const Platform::JsonObjectReader& object) {
    const auto text = object.decode<std::string>("role");
    const auto role = parseRole(text);
    // An unknown role fails the whole message with a data-corrupted error on the role key.
    if (!role) {
        throw object.dataCorrupted("role",
                                   "Cannot initialize Role from invalid String value " + text);
    }
    return ChatMessage{
        .role = *role,
        .content = object.decode<std::string>("content"),
        .images = object.decodeIfPresent<std::vector<std::string>>("images").value_or(
            std::vector<std::string>{}),
        .thinking = object.decodeIfPresent<std::string>("thinking"),
        .createdAt =
            object.decodeIfPresent<Platform::Date>("createdAt").value_or(Platform::Date::now()),
        .model = object.decodeIfPresent<std::string>("model"),
    };
}

} // namespace Shared
