#include "Shared/Crypto/IrohSecretStore.hpp"

namespace Shared {

Platform::SecretBytes IrohSecretStore::loadOrCreate() const {
    if (auto stored = read(); stored && stored->size() == secretSize) {
        return std::move(*stored);
    }
    Platform::SecretBytes secret(secretSize);
    if (const auto status = random_.copyBytes(secret.mutableBytes()); status != 0) {
        throw KeychainError(KeychainError::Kind::unexpectedStatus, status);
    }
    save(secret.bytes());
    return secret;
}

void IrohSecretStore::reset() const {
    item_.remove<KeychainError>();
}

std::optional<Platform::SecretBytes> IrohSecretStore::read() const {
    return item_.read<KeychainError>();
}

void IrohSecretStore::save(std::span<const std::uint8_t> secret) const {
    item_.save<KeychainError>(secret);
}

} // namespace Shared
