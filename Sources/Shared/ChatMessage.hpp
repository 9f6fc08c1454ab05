#pragma once

#include "Platform/Date.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Uuid.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// One turn of a chat. Its id lives only in the process: JSON never carries it and every decoded
// message gets a fresh one. Two messages are equal when role, content and images are.
struct ChatMessage {
    enum class Role { system, user, assistant };

    Role role = Role::user;
    std::string content{};
    std::vector<std::string> images{}; // as the model server takes them
    std::optional<std::string> thinking{};
    Platform::Date createdAt = Platform::Date::now();
    std::optional<std::string> model{};
    Platform::Uuid id = Platform::Uuid::random();

    // "system", "user", "assistant".
    static std::string_view roleText(Role role);
    static std::optional<Role> parseRole(std::string_view text);

    void encode(Platform::JsonObjectWriter& object) const;
    static ChatMessage decode(const Platform::JsonObjectReader& object);

    friend bool operator==(const ChatMessage& lhs, const ChatMessage& rhs) {
        return lhs.role == rhs.role && lhs.content == rhs.content && lhs.images == rhs.images;
    }
};

} // namespace Shared
