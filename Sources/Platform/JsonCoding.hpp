#pragma once

// The JSON conventions every wire and storage type follows:
// - members named as the fields; an absent optional leaves its member out;
// - on reading, a missing optional member and null both mean absent, unknown members are ignored,
//   and a missing required member or a wrong JSON type fails the whole decode (DecodingError);
// - dates are seconds since 2001-01-01T00:00:00Z (a fraction allowed), bytes are standard
//   base64, UUIDs their 36 upper-case characters.
//
// A type takes part by offering
//     void encode(Platform::JsonObjectWriter& object) const;
//     static T decode(const Platform::JsonObjectReader& object);
// or by specialising Platform::JsonCoding<T>.

#include "Platform/Bytes.hpp"
#include "Platform/Date.hpp"
#include "Platform/DecodingError.hpp"
#include "Platform/EncodingError.hpp"
#include "Platform/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform {

// Objects keep their members in the order they were written.
using Json = nlohmann::ordered_json;

class JsonObjectReader;
class JsonObjectWriter;

// How values of type T map to JSON. The primary template serves types with encode/decode members.
template <typename T>
struct JsonCoding {
    static Json encode(const T& value);
    static T decode(const Json& json, const CodingPath& path);
};

// Reads the members of one JSON object.
class JsonObjectReader {
public:
    // Fails with typeMismatch unless `json` is an object. Keeps a reference to `json`.
    explicit JsonObjectReader(const Json& json, CodingPath path = {});

    // A required member: missing is keyNotFound, null is valueNotFound.
    template <typename T>
    T decode(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr) {
            throw keyNotFound(key);
        }
        if (member->is_null()) {
            throw valueNotFound(key);
        }
        return JsonCoding<T>::decode(*member, pathTo(key));
    }

    // An optional member: missing or null is absent.
    template <typename T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr || member->is_null()) {
            return std::nullopt;
        }
        return JsonCoding<T>::decode(*member, pathTo(key));
    }

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Json& json() const noexcept { return json_; }
    const CodingPath& codingPath() const noexcept { return path_; }
    CodingPath pathTo(std::string_view key) const;

    // The error for a member whose value is of the right type but not acceptable.
    DecodingError dataCorrupted(std::string_view key, std::string description) const;

private:
    const Json* find(std::string_view key) const;
    DecodingError keyNotFound(std::string_view key) const;
    DecodingError valueNotFound(std::string_view key) const;

    const Json& json_;
    CodingPath path_;
};

// Builds one JSON object, members in the order written.
class JsonObjectWriter {
public:
    template <typename T>
    void encode(std::string_view key, const T& value) {
        try {
            object_[std::string(key)] = JsonCoding<T>::encode(value);
        } catch (const EncodingError& error) {
            CodingPath path{std::string(key)};
            path.insert(path.end(), error.codingPath().begin(), error.codingPath().end());
            throw EncodingError(std::move(path), error.debugDescription());
        }
    }

    template <typename T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) {
            encode(key, *value);
        }
    }

    Json take() && { return std::move(object_); }

private:
    Json object_ = Json::object();
};

// Arrays and objects nested deeper than this are refused; no document of this system comes near.
inline constexpr int maxJsonDepth = 512;

// Compact UTF-8 text; invalid UTF-8 in strings becomes U+FFFD.
std::string dumpJson(const Json& json);
// Fails with dataCorrupted when the text is not JSON or nests deeper than maxJsonDepth.
Json parseJson(std::string_view text);

template <typename T>
std::string encodeJson(const T& value) {
    return dumpJson(JsonCoding<T>::encode(value));
}

template <typename T>
T decodeJson(std::string_view text) {
    return JsonCoding<T>::decode(parseJson(text), {});
}

template <typename T>
T decodeJson(std::span<const std::uint8_t> bytes) {
    return decodeJson<T>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The typeMismatch error for a value of the wrong JSON type.
DecodingError typeMismatch(const CodingPath& path, std::string_view expected, const Json& found);

template <typename T>
Json JsonCoding<T>::encode(const T& value) {
    JsonObjectWriter object;
    value.encode(object);
    return std::move(object).take();
}

template <typename T>
T JsonCoding<T>::decode(const Json& json, const CodingPath& path) {
    return T::decode(JsonObjectReader(json, path));
}

template <>
struct JsonCoding<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& json, const CodingPath& path);
};

template <>
struct JsonCoding<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& json, const CodingPath& path);
};

// Integers: a JSON number without a fraction that fits the type.
template <>
struct JsonCoding<std::int64_t> {
    static Json encode(std::int64_t value) { return value; }
    static std::int64_t decode(const Json& json, const CodingPath& path);
};

template <>
struct JsonCoding<std::int32_t> {
    static Json encode(std::int32_t value) { return value; }
    static std::int32_t decode(const Json& json, const CodingPath& path);
};

// Fails to encode a value that is not finite.
template <>
struct JsonCoding<double> {
    static Json encode(double value);
    static double decode(const Json& json, const CodingPath& path);
};

template <>
struct JsonCoding<Date> {
    static Json encode(const Date& value);
    static Date decode(const Json& json, const CodingPath& path);
};

template <>
struct JsonCoding<Uuid> {
    static Json encode(const Uuid& value) { return value.uuidString(); }
    static Uuid decode(const Json& json, const CodingPath& path);
};

// A byte string is a base64 string (not an array of numbers).
template <>
struct JsonCoding<Bytes> {
    static Json encode(const Bytes& value);
    static Bytes decode(const Json& json, const CodingPath& path);
};

template <typename Element>
struct JsonCoding<std::vector<Element>> {
    static Json encode(const std::vector<Element>& values) {
        Json array = Json::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            try {
                array.push_back(JsonCoding<Element>::encode(values[i]));
            } catch (const EncodingError& error) {
                CodingPath path{"Index " + std::to_string(i)};
                path.insert(path.end(), error.codingPath().begin(), error.codingPath().end());
                throw EncodingError(std::move(path), error.debugDescription());
            }
        }
        return array;
    }

    static std::vector<Element> decode(const Json& json, const CodingPath& path) {
        if (!json.is_array()) {
            throw typeMismatch(path, "an array", json);
        }
        std::vector<Element> values;
        values.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i) {
            CodingPath elementPath = path;
            elementPath.push_back("Index " + std::to_string(i));
            if (json[i].is_null()) {
                throw DecodingError(DecodingError::Kind::valueNotFound, std::move(elementPath),
                                    "Expected a value but found null instead.");
            }
            values.push_back(JsonCoding<Element>::decode(json[i], elementPath));
        }
        return values;
    }
};

} // namespace Platform
