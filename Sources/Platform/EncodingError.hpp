#pragma once

#include "Platform/DecodingError.hpp"

#include <stdexcept>
#include <string>

namespace Platform {

// A value that JSON cannot represent (a floating-point number that is not finite).
class EncodingError : public std::runtime_error {
public:
    EncodingError(CodingPath codingPath, std::string debugDescription);

    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }

private:
    CodingPath codingPath_;
    std::string debugDescription_;
};

} // namespace Platform
