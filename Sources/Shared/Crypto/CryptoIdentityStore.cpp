#include "Shared/Crypto/CryptoIdentityStore.hpp"

namespace Shared {

CryptoIdentity CryptoIdentityStore::loadOrCreate() const {
    // A stored key of the wrong size is handed back as it is, so that building the identity
    // fails on every load until reset, rather than a new key silently replacing the old one.
    const auto privateKey = privateKey_.loadOrAdd(
        [] { return Platform::SecretBytes(CryptoIdentity().privateKeyRaw()); });
    return CryptoIdentity(privateKey.bytes());
}

} // namespace Shared
