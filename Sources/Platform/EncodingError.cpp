/*
 * Builds the message from the coding path, written out by describe, and the description, and keeps
 * both for callers.
 */
#include "Platform/EncodingError.hpp"

#include <utility>

namespace Platform {

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : std::runtime_error("JSON encoding failed at " + describe(codingPath) + ": " +
                         debugDescription),
      codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {
}

} // namespace Platform
