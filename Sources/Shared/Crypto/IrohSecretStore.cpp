/*
 * Loads the endpoint secret through loadOrReplace; 32 random bytes are made only when the stored
 * item is missing or has the wrong length.
 */
#include "Shared/Crypto/IrohSecretStore.hpp"

namespace Shared {

Platform::SecretBytes IrohSecretStore::loadOrCreate() const {
    return secret_.loadOrReplace(secretSize, [this] {
        Platform::SecretBytes secret(secretSize);
        // Throwing here happens before anything is saved.
        if (const auto status = random_.copyBytes(secret.mutableBytes()); status != 0) {
            throw KeychainError(KeychainError::Kind::unexpectedStatus, status);
        }
        return secret;
    });
}

} // namespace Shared
