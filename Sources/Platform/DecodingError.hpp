#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Platform {

// Keys (and "Index N" for array elements) from the top of a document down to a value.
using CodingPath = std::vector<std::string>;

// Why a JSON document could not be decoded into a value; the whole decode fails.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,  // a value has the wrong JSON type
        valueNotFound, // a required value is null
        keyNotFound,   // a required member is missing
        dataCorrupted  // the value is of the right type but not acceptable (or not JSON at all)
    };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);

    Kind kind() const noexcept { return kind_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

// "a.b.Index 0", or "<root>" for an empty path.
std::string describe(const CodingPath& path);

} // namespace Platform
