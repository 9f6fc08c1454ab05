#pragma once

#include "Platform/JsonCoding.hpp"
#include "Shared/Chat/ChatDelta.hpp"
#include "Shared/Chat/GenerationStats.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Shared {

// One piece of a host's reply. JSON: one flat object whose "type" names the case, with the
// case's member beside it.
struct TunnelResponseChunk {
    struct Models {
        std::vector<std::string> models;
        bool operator==(const Models&) const = default;
    };
    struct Capabilities {
        std::vector<std::string> capabilities; // order carries no meaning
        bool operator==(const Capabilities&) const = default;
    };
    using Token = ChatDelta::Token;
    using Thinking = ChatDelta::Thinking;
    using Done = ChatDelta::Done;
    struct Failure {
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    std::variant<Models, Capabilities, Token, Thinking, Done, Failure> value;

    // The chunk that carries a delta (token, thinking and done map one to one).
    static TunnelResponseChunk from(const ChatDelta& delta);

    void encode(Platform::JsonObjectWriter& object) const;
    // An unknown "type" fails with dataCorrupted at "type": "未知响应类型 " and the text.
    static TunnelResponseChunk decode(const Platform::JsonObjectReader& object);

    bool operator==(const TunnelResponseChunk&) const = default;
};

} // namespace Shared
