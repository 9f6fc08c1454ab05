/*
 * Checks whether a datagram is a client's first QUIC v1 Initial packet, using no connection state.
 * parse() decodes the long header and checks its lengths. decrypts() derives the client's Initial
 * keys from the destination connection id and removes header protection on a copy of the header.
 * It then tries AES-128-GCM decryption with that header as associated data. A success shows the
 * packet was sealed with keys derived from its destination id; decrypts() does not read the
 * plaintext it leaves in scratch.
 */
#include "P2P/Quic/InitialPacket.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <type_traits>

namespace P2P {

namespace {

// RFC 9001 section 5.2: the salt of QUIC version 1's Initial secrets.
constexpr std::array<std::uint8_t, 20> initialSalt{0x38, 0x76, 0x2c, 0xf7, 0xf5, 0x59, 0x34,
                                                   0xb3, 0x4d, 0x17, 0x9a, 0xe6, 0xa4, 0xc8,
                                                   0x0c, 0xad, 0xcc, 0xbb, 0x7f, 0x0a};
// SHA-256 output, AES-128 key, GCM nonce and GCM tag sizes.
constexpr std::size_t secretBytes = 32;
constexpr std::size_t keyBytes = 16;
constexpr std::size_t ivBytes = 12;
constexpr std::size_t tagBytes = 16;
// The sample starts 4 bytes after the packet number begins, whatever the number's actual length.
constexpr std::size_t sampleOffset = 4;
constexpr std::size_t sampleBytes = 16;

using Secret = std::array<std::uint8_t, secretBytes>;

// GnuTLS's datum has a non-const pointer, but the bytes are only read through it.
gnutls_datum_t datum(std::span<const std::uint8_t> bytes) {
    return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

// TLS 1.3's HKDF-Expand-Label with an empty context (RFC 8446 section 7.1).
template <std::size_t Size>
std::optional<std::array<std::uint8_t, Size>> expandLabel(const Secret& secret,
                                                          std::string_view label) {
    // info is a two-byte output length, a one-byte label length, "tls13 " plus the label, and a
    // zero-length context. For "quic key" with 16 bytes that is 0, 16, 14, the 14 label bytes,
    // then 0: 18 bytes. The 32-byte array holds labels of up to 22 characters, and Size must be
    // below 256.
    constexpr std::string_view prefix = "tls13 ";
    // Length, label (its length, then its bytes) and an empty context; the labels are short.
    std::array<std::uint8_t, 32> info{0, static_cast<std::uint8_t>(Size),
                                      static_cast<std::uint8_t>(prefix.size() + label.size())};
    auto end = std::copy(prefix.begin(), prefix.end(), info.begin() + 3);
    end = std::copy(label.begin(), label.end(), end);
    *end++ = 0;
    std::array<std::uint8_t, Size> output{};
    auto key = datum(secret);
    auto infoDatum = datum(std::span(info.begin(), end));
    if (gnutls_hkdf_expand(GNUTLS_MAC_SHA256, &key, &infoDatum, output.data(), output.size()) !=
        0) {
        return std::nullopt;
    }
    return output;
}

struct InitialKeys {
    std::array<std::uint8_t, keyBytes> key;
    std::array<std::uint8_t, ivBytes> iv;
    std::array<std::uint8_t, keyBytes> headerKey;
};

// The Initial secret is HKDF-Extract of the destination id with the fixed salt. The client secret
// is expanded from it, and the key, IV and header key from that. Any failure gives nothing.
std::optional<InitialKeys> clientKeys(std::span<const std::uint8_t> destinationId) {
    Secret initial{};
    auto salt = datum(initialSalt);
    auto id = datum(destinationId);
    if (gnutls_hkdf_extract(GNUTLS_MAC_SHA256, &id, &salt, initial.data()) != 0) {
        return std::nullopt;
    }
    auto client = expandLabel<secretBytes>(initial, "client in");
    if (!client) {
        return std::nullopt;
    }
    auto key = expandLabel<keyBytes>(*client, "quic key");
    auto iv = expandLabel<ivBytes>(*client, "quic iv");
    auto headerKey = expandLabel<keyBytes>(*client, "quic hp");
    if (!key || !iv || !headerKey) {
        return std::nullopt;
    }
    return InitialKeys{*key, *iv, *headerKey};
}

// AES-128 of one block: CBC over a zero block with the sample as its IV.
std::optional<std::array<std::uint8_t, sampleBytes>>
headerMask(const std::array<std::uint8_t, keyBytes>& headerKey,
           std::span<const std::uint8_t, sampleBytes> sample) {
    // The IV XOR a zero block is the sample itself, so this one-block CBC is AES of the sample, as
    // header protection needs.
    gnutls_cipher_hd_t cipher = nullptr;
    auto key = datum(headerKey);
    auto iv = datum(sample);
    if (gnutls_cipher_init(&cipher, GNUTLS_CIPHER_AES_128_CBC, &key, &iv) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<std::remove_pointer_t<gnutls_cipher_hd_t>, decltype(&gnutls_cipher_deinit)>
        owner(cipher, gnutls_cipher_deinit);
    std::array<std::uint8_t, sampleBytes> zeros{};
    std::array<std::uint8_t, sampleBytes> mask{};
    if (gnutls_cipher_encrypt2(cipher, zeros.data(), zeros.size(), mask.data(), mask.size()) != 0) {
        return std::nullopt;
    }
    return mask;
}

} // namespace

std::optional<InitialPacket> InitialPacket::parse(std::span<const std::uint8_t> datagram) {
    // Short datagrams are dropped before any decoding.
    if (datagram.size() < minimumDatagramBytes) {
        return std::nullopt;
    }
    ngtcp2_pkt_hd header;
    auto headerBytes = ngtcp2_pkt_decode_hd_long(&header, datagram.data(), datagram.size());
    // A destination id shorter than NGTCP2_MIN_INITIAL_DCIDLEN passes only when the packet carries
    // a token.
    if (headerBytes < 0 || header.type != NGTCP2_PKT_INITIAL ||
        header.version != NGTCP2_PROTO_VER_V1 ||
        (header.token.len == 0 && header.dcid.datalen < NGTCP2_MIN_INITIAL_DCIDLEN)) {
        return std::nullopt;
    }
    auto offset = static_cast<std::size_t>(headerBytes);
    // The packet number (up to 4 bytes) and the header-protection sample come first.
    if (header.len < sampleOffset + sampleBytes || header.len > datagram.size() - offset) {
        return std::nullopt;
    }
    // Any packets coalesced after the Initial are cut off.
    return InitialPacket(datagram.first(offset + header.len), header, offset);
}

bool InitialPacket::decrypts(std::vector<std::uint8_t>& scratch) const {
    auto keys = clientKeys({header_.dcid.data, header_.dcid.datalen});
    if (!keys) {
        return false;
    }
    auto mask = headerMask(
        keys->headerKey, packet_.subspan(packetNumberOffset_ + sampleOffset).first<sampleBytes>());
    if (!mask) {
        return false;
    }
    // The unprotected header is the associated data; the datagram itself stays as it came.
    auto packetNumberBytes = static_cast<std::size_t>(((packet_[0] ^ (*mask)[0]) & 0x03) + 1);
    std::vector<std::uint8_t> header(
        packet_.begin(),
        packet_.begin() + static_cast<std::ptrdiff_t>(packetNumberOffset_ + packetNumberBytes));
    // In a long header only the low four bits of the first byte are protected.
    header[0] ^= (*mask)[0] & 0x0f;
    auto nonce = keys->iv;
    for (std::size_t i = 0; i < packetNumberBytes; ++i) {
        header[packetNumberOffset_ + i] ^= (*mask)[1 + i];
        // The first packet's number is its truncated form (RFC 9000 appendix A.3).
        nonce[ivBytes - packetNumberBytes + i] ^= header[packetNumberOffset_ + i];
    }
    auto ciphertext = packet_.subspan(header.size());
    // Anything shorter than the tag cannot be authentic.
    if (ciphertext.size() < tagBytes) {
        return false;
    }
    gnutls_aead_cipher_hd_t aead = nullptr;
    auto key = datum(keys->key);
    if (gnutls_aead_cipher_init(&aead, GNUTLS_CIPHER_AES_128_GCM, &key) != 0) {
        return false;
    }
    std::unique_ptr<std::remove_pointer_t<gnutls_aead_cipher_hd_t>,
                    decltype(&gnutls_aead_cipher_deinit)>
        owner(aead, gnutls_aead_cipher_deinit);
    // scratch is sized to the ciphertext including its tag, which is more than the plaintext
    // needs; plaintextBytes tells GnuTLS the room available.
    scratch.resize(ciphertext.size());
    std::size_t plaintextBytes = scratch.size();
    // Succeeds only when the GCM tag authenticates both the unprotected header and the payload.
    return gnutls_aead_cipher_decrypt(aead, nonce.data(), nonce.size(), header.data(),
                                      header.size(), tagBytes, ciphertext.data(), ciphertext.size(),
                                      scratch.data(), &plaintextBytes) == 0;
}

} // namespace P2P
