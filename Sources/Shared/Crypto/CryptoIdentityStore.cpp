#include "Shared/Crypto/CryptoIdentityStore.hpp"

namespace Shared {

CryptoIdentity CryptoIdentityStore::loadOrCreate() const {
    if (const auto stored = readPrivateKey()) {
        return CryptoIdentity(stored->bytes());
    }
    CryptoIdentity identity;
    save(identity.privateKeyRaw().bytes());
    return identity;
}

void CryptoIdentityStore::reset() const {
    item_.remove<KeychainError>();
}

std::optional<Platform::SecretBytes> CryptoIdentityStore::readPrivateKey() const {
    return item_.read<KeychainError>();
}

void CryptoIdentityStore::save(std::span<const std::uint8_t> privateKeyRaw) const {
    item_.add<KeychainError>(privateKeyRaw);
}

} // namespace Shared
