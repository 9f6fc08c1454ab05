#include "MacHostCore/Security/KeyStore.hpp"

#include "Platform/Base64.hpp"
#include "Platform/SecretBytes.hpp"
#include "Platform/SystemRandomSource.hpp"

#include <algorithm>

namespace MacHostCore {
namespace {

constexpr std::string_view apiKeyPrefix = "sk-qz-";
constexpr std::size_t apiKeyRandomBytes = 24;

// Strict UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (bytes.size() - index < length) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const std::uint8_t next = bytes[index + offset];
            const bool inRange =
                offset == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!inRange) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

std::span<const std::uint8_t> utf8BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::optional<std::string> KeyStore::readAPIKey() const {
    const auto data = item_.read<KeyStoreError>();
    if (!data) {
        return std::nullopt;
    }
    if (!isValidUtf8(data->bytes())) {
        throw KeyStoreError(KeyStoreError::Kind::corruptedData);
    }
    return std::string(data->bytes().begin(), data->bytes().end());
}

void KeyStore::saveAPIKey(const std::string& key) const {
    item_.save<KeyStoreError>(utf8BytesOf(key));
}

void KeyStore::deleteAPIKey() const {
    item_.remove<KeyStoreError>();
}

std::string KeyStore::loadOrCreateAPIKey() const {
    if (auto stored = readAPIKey()) {
        return std::move(*stored);
    }
    auto key = generateAPIKey();
    saveAPIKey(key);
    return key;
}

std::string KeyStore::generateAPIKey() {
    return generateAPIKey(Platform::systemRandomSource());
}

std::string KeyStore::generateAPIKey(Platform::RandomSource& random) {
    Platform::SecretBytes bytes(apiKeyRandomBytes);
    if (const auto status = random.copyBytes(bytes.mutableBytes()); status != 0) {
        throw KeyStoreError(KeyStoreError::Kind::unexpectedStatus, status);
    }
    // 24 bytes make exactly 32 base64 characters, without "=".
    std::string key(apiKeyPrefix);
    key += Platform::base64Encode(bytes.bytes());
    std::replace(key.begin(), key.end(), '+', '-');
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

} // namespace MacHostCore
