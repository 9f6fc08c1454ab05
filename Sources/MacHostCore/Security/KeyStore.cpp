#include "MacHostCore/Security/KeyStore.hpp"

#include "Platform/Base64.hpp"
#include "Platform/SecretBytes.hpp"
#include "Platform/SystemRandomSource.hpp"
#include "Platform/Utf8.hpp"

#include <algorithm>

namespace MacHostCore {
namespace {

constexpr std::string_view apiKeyPrefix = "sk-qz-";
constexpr std::size_t apiKeyRandomBytes = 24;

std::span<const std::uint8_t> utf8BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::optional<std::string> KeyStore::readAPIKey() const {
    const auto data = item_.read<KeyStoreError>();
    if (!data) {
        return std::nullopt;
    }
    if (!Platform::isValidUtf8(data->bytes())) {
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
