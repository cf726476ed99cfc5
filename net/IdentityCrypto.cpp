/*
 * Performs the P-192 cryptography behind the identity functions with OpenSSL: SHA-256, kernel
 * random bytes, key generation, the ECDH agreement that yields an AES key, and ECDSA checks
 * against the server key read from configuration. Keys and signatures are held as 24-byte
 * little-endian numbers, so each path into and out of the library reverses bytes or uses the
 * little-endian BIGNUM calls. Library objects are built from parameter lists and held in
 * unique_ptrs with matching free functions, so early returns release them.
 */
#include "net/IdentityCrypto.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <string>
#include <sys/random.h>

namespace kes::identity {
namespace {

constexpr const char* kCurve = "prime192v1";
constexpr size_t kNumberSize = 24;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn BnFromLittleEndian(const uint8_t* bytes) {
    return Bn(BN_lebin2bn(bytes, kNumberSize, nullptr));
}

// The uncompressed point 04 | x | y, both big-endian, from the little-endian key layout.
std::array<uint8_t, 1 + kPublicKeySize> EncodedPoint(const PublicKey& key) {
    // Key byte 0, x's least significant, lands at point[24], and key byte 23 lands at point[1]; y
    // follows the same way.
    std::array<uint8_t, 1 + kPublicKeySize> point{};
    point[0] = 0x04;
    std::reverse_copy(key.begin(), key.begin() + kNumberSize, point.begin() + 1);
    std::reverse_copy(key.begin() + kNumberSize, key.end(), point.begin() + 1 + kNumberSize);
    return point;
}

// The caller keeps and frees the builder; the parameter list made from it is freed here whether or
// not a key is built.
Pkey KeyFromParams(OSSL_PARAM_BLD* builder) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    const bool ok = params != nullptr && ctx != nullptr && EVP_PKEY_fromdata_init(ctx.get()) > 0 &&
                    EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) > 0;
    OSSL_PARAM_free(params);
    return ok ? Pkey(key) : Pkey();
}

Pkey PublicKeyObject(const PublicKey& key) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (builder == nullptr) {
        return {};
    }
    const auto point = EncodedPoint(key);
    Pkey result;
    if (OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) > 0 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) > 0) {
        result = KeyFromParams(builder);
    }
    OSSL_PARAM_BLD_free(builder);
    return result;
}

Pkey PrivateKeyObject(const PrivateKey& key) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    Bn number = BnFromLittleEndian(key.data());
    if (builder == nullptr || number == nullptr) {
        OSSL_PARAM_BLD_free(builder);
        return {};
    }
    Pkey result;
    if (OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) > 0 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, number.get()) > 0) {
        result = KeyFromParams(builder);
    }
    OSSL_PARAM_BLD_free(builder);
    return result;
}

// Pads to 24 bytes with zero high bytes; a value too wide for 24 bytes makes BN_bn2lebinpad return
// -1, and the export fails. BN_clear_free wipes the copy, which may hold the private key.
bool ExportNumber(const EVP_PKEY* key, const char* name, uint8_t* out) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) <= 0) {
        return false;
    }
    const bool ok = BN_bn2lebinpad(value, out, kNumberSize) == static_cast<int>(kNumberSize);
    BN_clear_free(value);
    return ok;
}

// Accepts either case: 'F' and 'f' both give 15.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

bool Sha256(const void* data, size_t size, Digest& digest) {
    unsigned int length = 0;
    return EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) > 0 && length == kDigestSize;
}

bool RandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        // getrandom may fill less than asked, so the loop carries on from where it stopped. A call
        // interrupted by a signal is retried, and any other error ends with false.
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

HResult GenerateKeyPair(PrivateKey& privateKey, PublicKey& publicKey) {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
    // The numbers go straight into the caller's arrays, so after a failure those arrays may be
    // partly written.
    if (key == nullptr || !ExportNumber(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateKey.data()) ||
        !ExportNumber(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, publicKey.data()) ||
        !ExportNumber(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, publicKey.data() + kNumberSize)) {
        return E_FAIL;
    }
    return S_OK;
}

HResult AgreeAesKey(const PrivateKey& own, const PublicKey& peer, AesKey& key) {
    Pkey ownKey = PrivateKeyObject(own);
    Pkey peerKey = PublicKeyObject(peer);
    if (ownKey == nullptr || peerKey == nullptr) {
        return E_FAIL;
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey.get(), nullptr));
    uint8_t secret[kNumberSize];
    size_t length = sizeof secret;
    if (ctx == nullptr || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), secret, &length) <= 0 || length != kNumberSize) {
        return E_FAIL;
    }
    // The library gives x big-endian; the key is its low 16 bytes in little-endian order.
    for (size_t i = 0; i < kAesKeySize; ++i) {
        key[i] = secret[kNumberSize - 1 - i];
    }
    return S_OK;
}

HResult VerifyServerSignature(const Digest& digest, const Signature& signature) {
    Pkey serverKey = PublicKeyObject(ServerKey());
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    Bn r = BnFromLittleEndian(signature.data());
    Bn s = BnFromLittleEndian(signature.data() + kNumberSize);
    // ECDSA_SIG_set0 takes r and s only when it succeeds, so they are released from their owners
    // just after it. On failure their unique_ptrs still free them.
    if (serverKey == nullptr || sig == nullptr || r == nullptr || s == nullptr ||
        ECDSA_SIG_set0(sig.get(), r.get(), s.get()) == 0) {
        return E_FAIL;
    }
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) {
        return E_FAIL;
    }
    // The servers sign the first 24 digest bytes read as a little-endian number.
    uint8_t message[kNumberSize];
    // Digest bytes 0..23 become message bytes 23..0, the big-endian form of that number, which is
    // how the library reads the message.
    std::reverse_copy(digest.begin(), digest.begin() + kNumberSize, message);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, serverKey.get(), nullptr));
    // EVP_PKEY_verify returns 1 for a valid signature, 0 for an invalid one and below 0 on error;
    // only 1 counts as valid.
    const bool valid =
        ctx != nullptr && EVP_PKEY_verify_init(ctx.get()) > 0 &&
        EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLength), message, sizeof message) == 1;
    OPENSSL_free(der);
    return valid ? S_OK : E_FAIL;
}

PublicKey ServerKey() {
    // NetServerKey must be 96 hex digits, two per byte with the high digit first, in the key's own
    // byte order. A wrong length or any non-hex character gives a zeroed key.
    const std::u16string hex = CConfig::GetString("NetServerKey", u"");
    PublicKey key{};
    if (hex.size() != 2 * kPublicKeySize) {
        return key;
    }
    for (size_t i = 0; i < kPublicKeySize; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return PublicKey{};
        }
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return key;
}

} // namespace kes::identity
