/*
 * Implements the JSON coding rules declared with it: parsing with a nesting limit, compact
 * dumping, object member lookup with errors that carry the coding path, and decoders for strings,
 * Booleans, integers, doubles, dates, UUIDs and base64 bytes. Integer decoding accepts any JSON
 * number whose value is whole and fits the target type, whether nlohmann holds it as signed,
 * unsigned or floating point. Each failure is a DecodingError or EncodingError whose kind and
 * message say what was wrong and where.
 */
#include "Platform/JsonCoding.hpp"

#include "Platform/Base64.hpp"

#include <cmath>
#include <limits>

namespace Platform {

namespace {

const char* jsonTypeName(const Json& json) {
    return json.type_name(); // "null", "object", "array", "string", "boolean", "number"
}

// The value of an integral JSON number within [lowest, highest], or nothing.
template <typename Integer>
std::optional<Integer> integerValue(const Json& json) {
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();
    // The three representations are checked in turn. A signed integer is compared against the
    // target's limits, so -5 fits Int32 while -3000000000 does not.
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        const auto value = json.get<std::int64_t>();
        if (value >= lowest && value <= highest) {
            return static_cast<Integer>(value);
        }
        return std::nullopt;
    }
    // highest is non-negative, so casting it to uint64_t loses nothing; 3000000000 exceeds Int32's
    // 2147483647 and is refused.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(highest)) {
            return static_cast<Integer>(value);
        }
        return std::nullopt;
    }
    // A whole double passes: 5.0 gives 5 while 5.5 fails, and NaN fails every comparison. For
    // int64 the double of highest rounds up to 2^63, which is why the strict bound on -lowest is
    // needed.
    const double value = json.get<double>();
    // -2^63 is exact in double; 2^63 is the first value above the 64-bit range.
    if (std::trunc(value) == value && value >= static_cast<double>(lowest) &&
        value < -static_cast<double>(lowest) && value <= static_cast<double>(highest)) {
        return static_cast<Integer>(value);
    }
    return std::nullopt;
}

template <typename Integer>
Integer decodeInteger(const Json& json, const CodingPath& path, const char* typeName) {
    if (!json.is_number()) {
        throw typeMismatch(path, "a number", json);
    }
    if (auto value = integerValue<Integer>(json)) {
        return *value;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Parsed JSON number <" + json.dump() + "> does not fit in " + typeName +
                            ".");
}

} // namespace

JsonObjectReader::JsonObjectReader(const Json& json, CodingPath path)
    : json_(json), path_(std::move(path)) {
    if (!json_.is_object()) {
        throw typeMismatch(path_, "an object", json_);
    }
}

// ordered_json's find takes a std::string, so the key is copied. The returned pointer stays valid
// while the referenced Json is unchanged.
const Json* JsonObjectReader::find(std::string_view key) const {
    auto member = json_.find(std::string(key));
    return member == json_.end() ? nullptr : &*member;
}

CodingPath JsonObjectReader::pathTo(std::string_view key) const {
    CodingPath path = path_;
    path.emplace_back(key);
    return path;
}

DecodingError JsonObjectReader::dataCorrupted(std::string_view key, std::string description) const {
    return DecodingError(DecodingError::Kind::dataCorrupted, pathTo(key), std::move(description));
}

// A missing key is reported at the object's own path. valueNotFound and dataCorrupted use pathTo
// instead, since there the member exists.
DecodingError JsonObjectReader::keyNotFound(std::string_view key) const {
    return DecodingError(DecodingError::Kind::keyNotFound, path_,
                         "No value associated with key \"" + std::string(key) + "\".");
}

DecodingError JsonObjectReader::valueNotFound(std::string_view key) const {
    return DecodingError(DecodingError::Kind::valueNotFound, pathTo(key),
                         "Expected a value but found null instead.");
}

DecodingError typeMismatch(const CodingPath& path, std::string_view expected, const Json& found) {
    return DecodingError(DecodingError::Kind::typeMismatch, path,
                         "Expected " + std::string(expected) + " but found " + jsonTypeName(found) +
                             " instead.");
}

std::string dumpJson(const Json& json) {
    // Indent -1 gives compact output, false leaves non-ASCII characters unescaped, and replace
    // turns invalid UTF-8 into U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseJson(std::string_view text) {
    // Each level of nesting costs memory while the document is built: a stranger's brackets
    // are refused at the first one too many, before they cost any more.
    const auto withinDepth = [](int depth, Json::parse_event_t event, Json&) {
        // Only opening brackets are checked, so the document fails at the first array or object
        // past the limit; the DecodingError leaves parse through the callback.
        if (depth >= maxJsonDepth && (event == Json::parse_event_t::object_start ||
                                      event == Json::parse_event_t::array_start)) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                                "The given data nests arrays and objects more than " +
                                    std::to_string(maxJsonDepth) + " levels deep.");
        }
        return true;
    };
    // With allow_exceptions false, a syntax error gives a discarded value instead of a
    // parse_error; the discarded value is tested below.
    Json json = Json::parse(text.begin(), text.end(), withinDepth, false);
    if (json.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "The given data was not valid JSON.");
    }
    return json;
}

std::string JsonCoding<std::string>::decode(const Json& json, const CodingPath& path) {
    if (!json.is_string()) {
        throw typeMismatch(path, "a string", json);
    }
    return json.get<std::string>();
}

bool JsonCoding<bool>::decode(const Json& json, const CodingPath& path) {
    if (!json.is_boolean()) {
        throw typeMismatch(path, "a Boolean", json);
    }
    return json.get<bool>();
}

std::int64_t JsonCoding<std::int64_t>::decode(const Json& json, const CodingPath& path) {
    return decodeInteger<std::int64_t>(json, path, "Int");
}

std::int32_t JsonCoding<std::int32_t>::decode(const Json& json, const CodingPath& path) {
    return decodeInteger<std::int32_t>(json, path, "Int32");
}

Json JsonCoding<double>::encode(double value) {
    // JSON has no NaN or infinity. The empty path is prefixed with the key or index by the writer
    // or vector encoder that catches the error.
    if (!std::isfinite(value)) {
        throw EncodingError({}, "Unable to encode a non-finite number directly in JSON.");
    }
    return value;
}

double JsonCoding<double>::decode(const Json& json, const CodingPath& path) {
    if (!json.is_number()) {
        throw typeMismatch(path, "a number", json);
    }
    const double value = json.get<double>();
    if (!std::isfinite(value)) { // 1e400, say
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            "Parsed JSON number does not fit in Double.");
    }
    return value;
}

Json JsonCoding<Date>::encode(const Date& value) {
    // Dates go through the double coder, so a non-finite date fails to encode and a non-finite
    // number fails to decode.
    return JsonCoding<double>::encode(value.secondsSinceReferenceDate());
}

Date JsonCoding<Date>::decode(const Json& json, const CodingPath& path) {
    return Date(JsonCoding<double>::decode(json, path));
}

Uuid JsonCoding<Uuid>::decode(const Json& json, const CodingPath& path) {
    // A non-string fails as a type mismatch first; only a string that does not parse is
    // dataCorrupted.
    const auto text = JsonCoding<std::string>::decode(json, path);
    if (auto uuid = Uuid::parse(text)) {
        return *uuid;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Attempted to decode UUID from invalid UUID string.");
}

Json JsonCoding<Bytes>::encode(const Bytes& value) {
    return base64Encode(value);
}

Bytes JsonCoding<Bytes>::decode(const Json& json, const CodingPath& path) {
    const auto text = JsonCoding<std::string>::decode(json, path);
    if (auto bytes = base64Decode(text)) {
        // Moves the decoded bytes out of the optional rather than copying them.
        return std::move(*bytes);
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Encountered Data is not valid Base64.");
}

} // namespace Platform
