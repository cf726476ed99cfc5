/*
 * Converts between the node's UserKey and the bytes of "user.key". Decode picks the 116-byte or
 * the 108-byte form by length alone and checks the trailing SHA-256 before it reads any field.
 * Encode always writes the 116-byte form. All integers are little-endian.
 */
#include "net/UserKeyFile.h"

#include "app/Logger.h"
#include "net/Sha256.h"

#include <cstring>
#include <tuple>

namespace {

constexpr uint32_t kFormat = 1;
// 116 − 32 = 84 hashed bytes; the older form has 108 − 32 = 76.
constexpr size_t kHashedSize = kUserKeyFileSize - std::tuple_size_v<CSHA256::Digest>;
constexpr size_t kLegacyHashedSize = kLegacyUserKeyFileSize - std::tuple_size_v<CSHA256::Digest>;

uint32_t GetU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

HResult Fail(int site) {
    LogFailure("CNetUsers::LoadKey", site, E_FAIL);
    return E_FAIL;
}

// Checks the digest that follows the first `hashed` bytes.
HResult CheckDigest(const uint8_t* bytes, size_t hashed, int hashSite, int compareSite) {
    CSHA256::Digest digest;
    if (!CSHA256::HashOnce(bytes, hashed, digest)) {
        return Fail(hashSite);
    }
    // Since hashed is the size minus 32, the stored digest is the file's last 32 bytes.
    if (std::memcmp(digest.data(), bytes + hashed, digest.size()) != 0) {
        return Fail(compareSite);
    }
    return S_OK;
}

} // namespace

HResult DecodeUserKeyFile(std::string_view text, UserKey& key, bool& legacy) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() == kUserKeyFileSize) {
        // The digest is checked before the format word, so a damaged file fails at the digest
        // sites.
        if (const HResult hr = CheckDigest(bytes, kHashedSize, 381, 382); Failed(hr)) {
            return hr;
        }
        if (GetU32(bytes) != kFormat) {
            return Fail(384);
        }
        // Layout: format at 0, id at 4, reserved at 8 (not read), private key at 12..35, public
        // key at 36..83.
        key.id = GetU32(bytes + 4);
        std::memcpy(key.privateKey.data(), bytes + 12, kPrivateKeySize);
        std::memcpy(key.publicKey.data(), bytes + 36, kPublicKeySize);
        legacy = false;
        return S_OK;
    }
    if (text.size() == kLegacyUserKeyFileSize) {
        if (const HResult hr = CheckDigest(bytes, kLegacyHashedSize, 365, 366); Failed(hr)) {
            return hr;
        }
        // Older layout: id at 0, private key at 4..27, public key at 28..75.
        key.id = GetU32(bytes);
        std::memcpy(key.privateKey.data(), bytes + 4, kPrivateKeySize);
        std::memcpy(key.publicKey.data(), bytes + 28, kPublicKeySize);
        legacy = true;
        return S_OK;
    }
    // Every other length, including an empty file, is refused.
    return Fail(391);
}

HResult EncodeUserKeyFile(const UserKey& key, std::string& text) {
    // Zero-filled so that the reserved word at bytes 8..11 is written as 0.
    uint8_t bytes[kUserKeyFileSize] = {};
    PutU32(bytes, kFormat);
    PutU32(bytes + 4, key.id);
    std::memcpy(bytes + 12, key.privateKey.data(), kPrivateKeySize);
    std::memcpy(bytes + 36, key.publicKey.data(), kPublicKeySize);
    CSHA256::Digest digest;
    if (!CSHA256::HashOnce(bytes, kHashedSize, digest)) {
        LogFailure("CNetUsers::SaveKey", 418, E_FAIL);
        return E_FAIL;
    }
    // The digest goes at offset 84 and covers everything before it.
    std::memcpy(bytes + kHashedSize, digest.data(), digest.size());
    text.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return S_OK;
}
