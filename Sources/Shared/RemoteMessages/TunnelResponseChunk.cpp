/*
 * Converts a host's reply chunk between its six-case variant and a flat JSON object tagged by
 * "type", and turns a chat delta into the matching chunk. Token and thinking keep their text under
 * "text". Models and capabilities keep a string list under a key of the same name, and failure
 * keeps its text under "message". Done writes "stats" only when it has them, and reading takes a
 * missing "stats" as none.
 */
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

namespace Shared {

namespace {

// Each case writes its tag first and then its one member, if it has one.
struct Writer {
    Platform::JsonObjectWriter& object;

    void operator()(const TunnelResponseChunk::Models& chunk) const {
        object.encode("type", std::string("models"));
        object.encode("models", chunk.models);
    }
    void operator()(const TunnelResponseChunk::Capabilities& chunk) const {
        object.encode("type", std::string("capabilities"));
        object.encode("capabilities", chunk.capabilities);
    }
    void operator()(const TunnelResponseChunk::Token& chunk) const {
        object.encode("type", std::string("token"));
        object.encode("text", chunk.text);
    }
    void operator()(const TunnelResponseChunk::Thinking& chunk) const {
        object.encode("type", std::string("thinking"));
        object.encode("text", chunk.text);
    }
    void operator()(const TunnelResponseChunk::Done& chunk) const {
        object.encode("type", std::string("done"));
        object.encodeIfPresent("stats", chunk.stats);
    }
    void operator()(const TunnelResponseChunk::Failure& chunk) const {
        object.encode("type", std::string("failure"));
        object.encode("message", chunk.message);
    }
};

} // namespace

// Each delta case is a type that the chunk variant also lists, so the generic lambda builds a
// chunk holding the same alternative. A token delta "Hel" becomes a Token chunk with text "Hel".
TunnelResponseChunk TunnelResponseChunk::from(const ChatDelta& delta) {
    return std::visit([](const auto& piece) { return TunnelResponseChunk{piece}; }, delta.value);
}

void TunnelResponseChunk::encode(Platform::JsonObjectWriter& object) const {
    std::visit(Writer{object}, value);
}

TunnelResponseChunk TunnelResponseChunk::decode(const Platform::JsonObjectReader& object) {
    const auto type = object.decode<std::string>("type");
    if (type == "models") {
        return {Models{object.decode<std::vector<std::string>>("models")}};
    }
    if (type == "capabilities") {
        return {Capabilities{object.decode<std::vector<std::string>>("capabilities")}};
    }
    if (type == "token") {
        return {Token{object.decode<std::string>("text")}};
    }
    if (type == "thinking") {
        return {Thinking{object.decode<std::string>("text")}};
    }
    // An absent "stats" gives a Done without stats, the same shape that encodeIfPresent leaves out
    // when writing.
    if (type == "done") {
        return {Done{object.decodeIfPresent<GenerationStats>("stats")}};
    }
    if (type == "failure") {
        return {Failure{object.decode<std::string>("message")}};
    }
    // A tag this table does not know throws; the chunk is not skipped.
    throw object.dataCorrupted("type", "未知响应类型 " + type);
}

} // namespace Shared
