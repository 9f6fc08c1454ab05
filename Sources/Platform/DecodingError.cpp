/*
 * Builds a decoding error's message from its kind, coding path and description, and keeps all
 * three for callers. keyNotFound at path {"user","id"} with "missing" reads "JSON decoding failed
 * (keyNotFound at user.id): missing".
 */
#include "Platform/DecodingError.hpp"

#include <utility>

namespace Platform {

namespace {

const char* kindName(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    // Reached only for a value outside the four named kinds.
    return "unknown";
}

} // namespace

std::string describe(const CodingPath& path) {
    if (path.empty()) {
        return "<root>";
    }
    std::string text;
    for (const auto& key : path) {
        // Dots go only between keys, never before the first one.
        if (!text.empty()) {
            text += '.';
        }
        text += key;
    }
    return text;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : std::runtime_error(std::string("JSON decoding failed (") + kindName(kind) + " at " +
                         describe(codingPath) + "): " + debugDescription),
      kind_(kind), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {
}

} // namespace Platform
