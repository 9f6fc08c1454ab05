/*
 * Converts a remote client's request between its variant form and one flat JSON object. Encoding
 * visits the active case and writes its "type" tag beside that case's members. Decoding reads
 * "type" first and then only the members that case has. ListModels carries nothing but the tag.
 */
#include "Shared/RemoteMessages/TunnelRequest.hpp"

namespace Shared {

namespace {

// Has one call operator per variant case, so std::visit does not compile if a case is added
// without a writer here.
struct Writer {
    Platform::JsonObjectWriter& object;

    void operator()(const TunnelRequest::ListModels&) const {
        object.encode("type", std::string("listModels"));
    }
    void operator()(const TunnelRequest::Capabilities& request) const {
        object.encode("type", std::string("capabilities"));
        object.encode("model", request.model);
    }
    void operator()(const TunnelRequest::Chat& request) const {
        object.encode("type", std::string("chat"));
        object.encode("model", request.model);
        object.encode("messages", request.messages);
        object.encode("options", request.options);
    }
};

} // namespace

void TunnelRequest::encode(Platform::JsonObjectWriter& object) const {
    std::visit(Writer{object}, value);
}

TunnelRequest TunnelRequest::decode(const Platform::JsonObjectReader& object) {
    const auto type = object.decode<std::string>("type");
    if (type == "listModels") {
        return {ListModels{}};
    }
    if (type == "capabilities") {
        return {Capabilities{object.decode<std::string>("model")}};
    }
    // A chat needs all three members: model, messages and options.
    if (type == "chat") {
        return {Chat{
            .model = object.decode<std::string>("model"),
            .messages = object.decode<std::vector<ChatMessage>>("messages"),
            .options = object.decode<ChatOptions>("options"),
        }};
    }
    // Any other tag ends here, including a known tag spelled with different letter case; nothing
    // falls back to a default case.
    throw object.dataCorrupted("type", "未知请求类型 " + type);
}

} // namespace Shared
