/*
 * Carries the sampling options of one chat as optional JSON fields named after the members; a
 * field left absent stays absent in both directions.
 */
#include "Shared/Chat/ChatOptions.hpp"

namespace Shared {

bool ChatOptions::hasAny() const {
    // think is left out, so options with only think set count as having none.
    return temperature || contextSize || seed || topK || topP || repeatPenalty;
}

void ChatOptions::encode(Platform::JsonObjectWriter& object) const {
    object.encodeIfPresent("temperature", temperature);
    object.encodeIfPresent("contextSize", contextSize);
    object.encodeIfPresent("seed", seed);
    object.encodeIfPresent("topK", topK);
    object.encodeIfPresent("topP", topP);
    object.encodeIfPresent("repeatPenalty", repeatPenalty);
    // Unlike hasAny, think is written out, so it is sent even when no sampling field is set.
    object.encodeIfPresent("think", think);
}

ChatOptions ChatOptions::decode(const Platform::JsonObjectReader& object) {
    return ChatOptions{
        .temperature = object.decodeIfPresent<double>("temperature"),
        .contextSize = object.decodeIfPresent<std::int64_t>("contextSize"),
        .seed = object.decodeIfPresent<std::int64_t>("seed"),
        .topK = object.decodeIfPresent<std::int64_t>("topK"),
        .topP = object.decodeIfPresent<double>("topP"),
        .repeatPenalty = object.decodeIfPresent<double>("repeatPenalty"),
        .think = object.decodeIfPresent<bool>("think"),
    };
}

} // namespace Shared
