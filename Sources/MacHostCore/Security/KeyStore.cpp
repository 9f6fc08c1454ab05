/*
 * Keeps the API key in a keychain secret as its UTF-8 bytes and checks them on every read, so a
 * stored item that is not UTF-8 throws instead of returning text. New keys come from newKeyBytes,
 * which is handed to the secret's loadOrAdd and replace.
 */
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

// A view of the string's own bytes, valid only while that string lives.
std::span<const std::uint8_t> utf8BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A key's bytes as its text; KeyStoreError corruptedData when they are not UTF-8.
std::string keyText(const Platform::SecretBytes& data) {
    if (!Platform::isValidUtf8(data.bytes())) {
        throw KeyStoreError(KeyStoreError::Kind::corruptedData);
    }
    return std::string(data.bytes().begin(), data.bytes().end());
}

// The generated text becomes SecretBytes here, so only that form is handed to the secret.
Platform::SecretBytes newKeyBytes() {
    const auto key = KeyStore::generateAPIKey();
    return Platform::SecretBytes(utf8BytesOf(key));
}

} // namespace

std::optional<std::string> KeyStore::readAPIKey() const {
    const auto data = secret_.read();
    if (!data) {
        return std::nullopt;
    }
    return keyText(*data);
}

void KeyStore::saveAPIKey(const std::string& key) const {
    secret_.save(utf8BytesOf(key));
}

void KeyStore::deleteAPIKey() const {
    secret_.reset();
}

std::string KeyStore::loadOrCreateAPIKey() const {
    // The key that loadOrAdd hands back, stored or new, passes the same UTF-8 check as a read.
    return keyText(secret_.loadOrAdd(newKeyBytes));
}

std::string KeyStore::replaceAPIKey() const {
    return keyText(secret_.replace(newKeyBytes));
}

std::string KeyStore::generateAPIKey() {
    return generateAPIKey(Platform::systemRandomSource());
}

std::string KeyStore::generateAPIKey(Platform::RandomSource& random) {
    Platform::SecretBytes bytes(apiKeyRandomBytes);
    // A nonzero status throws before any key text is built.
    if (const auto status = random.copyBytes(bytes.mutableBytes()); status != 0) {
        throw KeyStoreError(KeyStoreError::Kind::unexpectedStatus, status);
    }
    // 24 bytes make exactly 32 base64 characters, without "=".
    std::string key(apiKeyPrefix);
    // 32 characters after the 6-character prefix make the 38 the header promises.
    key += Platform::base64Encode(bytes.bytes());
    // Replacing + and / with - and _ gives the URL-safe alphabet; the prefix has neither
    // character, so it stays as it is.
    std::replace(key.begin(), key.end(), '+', '-');
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

} // namespace MacHostCore
