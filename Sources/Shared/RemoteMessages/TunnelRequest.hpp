#pragma once

#include "Platform/JsonCoding.hpp"
#include "Shared/Chat/ChatOptions.hpp"
#include "Shared/ChatMessage.hpp"

#include <string>
#include <variant>
#include <vector>

namespace Shared {

// What a remote client asks a host. JSON: one flat object whose "type" names the case, with
// the case's members beside it.
struct TunnelRequest {
    struct ListModels {
        bool operator==(const ListModels&) const = default;
    };
    struct Capabilities {
        std::string model;
        bool operator==(const Capabilities&) const = default;
    };
    struct Chat {
        std::string model;
        std::vector<ChatMessage> messages;
        ChatOptions options;
        bool operator==(const Chat&) const = default;
    };

    std::variant<ListModels, Capabilities, Chat> value;

    void encode(Platform::JsonObjectWriter& object) const;
    // An unknown "type" fails with dataCorrupted at "type": "未知请求类型 " and the text.
    static TunnelRequest decode(const Platform::JsonObjectReader& object);

    bool operator==(const TunnelRequest&) const = default;
};

} // namespace Shared
