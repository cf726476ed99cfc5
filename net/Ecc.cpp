/*
 * Runs key generation, key agreement and signature checks on the P-192 curve through the OpenSSL
 * EVP interface. Keys and numbers cross the interface as fixed 24-byte little-endian arrays.
 * PublicKeyFrom turns x and y into a checked uncompressed point, and PrivateKeyFrom loads the
 * scalar into a secure big number. Each public method builds the library keys it needs, makes the
 * library call and converts results back to little-endian; failures clear the error queue and log
 * one entry.
 */
#include "net/Ecc.h"

#include "app/Logger.h"

#include <algorithm>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
// BN_clear_free wipes the number's memory before freeing it, which matters for private scalars.
struct BnClearFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bignum = std::unique_ptr<BIGNUM, BnClearFree>;

constexpr char kGroupName[] = "P-192";
// Bytes in one coordinate, scalar, shared secret or signature half of a 192-bit curve.
constexpr size_t kNumberSize = 24;

// Builds a key from the parameters; `selection` says whether it is a public key or a private one.
Pkey KeyFromParams(OSSL_PARAM_BLD* builder, int selection) {
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(builder));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (params == nullptr || ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        return nullptr;
    }
    return Pkey(key);
}

// A public key from x and y, checked to be a point of the curve.
Pkey PublicKeyFrom(const EccPublicKey& key) {
    // Point encoding: one 0x04 marker byte, then x and y big-endian, 49 bytes in all. key holds x
    // in its first 24 bytes and y in the last 24, low byte first, hence the reversed copies.
    uint8_t octets[1 + 2 * kNumberSize];
    octets[0] = POINT_CONVERSION_UNCOMPRESSED;
    std::reverse_copy(key.begin(), key.begin() + kNumberSize, octets + 1);
    std::reverse_copy(key.begin() + kNumberSize, key.end(), octets + 1 + kNumberSize);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> builder(OSSL_PARAM_BLD_new());
    if (builder == nullptr ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof octets) !=
            1) {
        return nullptr;
    }
    Pkey pkey = KeyFromParams(builder.get(), EVP_PKEY_PUBLIC_KEY);
    if (pkey == nullptr) {
        return nullptr;
    }
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // Rejects points not on the curve, so a bad peer key fails here rather than in derivation or
    // verification.
    if (check == nullptr || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return pkey;
}

Pkey PrivateKeyFrom(const EccPrivateKey& key) {
    // Secure heap memory for the private scalar, read from little-endian bytes.
    Bignum number(BN_secure_new());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> builder(OSSL_PARAM_BLD_new());
    if (number == nullptr || builder == nullptr ||
        BN_lebin2bn(key.data(), static_cast<int>(key.size()), number.get()) == nullptr ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, number.get()) != 1) {
        return nullptr;
    }
    return KeyFromParams(builder.get(), EVP_PKEY_KEYPAIR);
}

bool ExportNumber(const EVP_PKEY* key, const char* name, uint8_t* out) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return false;
    }
    Bignum number(raw);
    // Pads to exactly 24 bytes little-endian; a number that needs more makes the call return -1
    // and the export fail.
    return BN_bn2lebinpad(number.get(), out, static_cast<int>(kNumberSize)) == static_cast<int>(kNumberSize);
}

HResult Fail(const char* operation, int site) {
    // Clearing the queue keeps one failure's errors from showing up in a later library call.
    ERR_clear_error();
    LogFailure(operation, site, E_FAIL);
    return E_FAIL;
}

} // namespace

HResult CECC::GenerateKeys(EccPrivateKey& privateKey, EccPublicKey& publicKey) {
    static constexpr const char* kOp = "CECC::GenerateKeys";
    // The library's generator is seeded from the kernel, as CRand is.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName));
    if (key == nullptr) {
        return Fail(kOp, 167);
    }
    // Results go into locals and reach the out-parameters only once all three exports succeed; the
    // private local is wiped after a failed public export and after the copy out.
    EccPrivateKey priv{};
    if (!ExportNumber(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.data())) {
        return Fail(kOp, 170);
    }
    EccPublicKey pub{};
    if (!ExportNumber(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, pub.data())) {
        OPENSSL_cleanse(priv.data(), priv.size());
        return Fail(kOp, 171);
    }
    if (!ExportNumber(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, pub.data() + kNumberSize)) {
        OPENSSL_cleanse(priv.data(), priv.size());
        return Fail(kOp, 172);
    }
    privateKey = priv;
    publicKey = pub;
    OPENSSL_cleanse(priv.data(), priv.size());
    return S_OK;
}

HResult CECC::CalculateSharedSecret(const EccPrivateKey& privateKey, const EccPublicKey& peerKey,
                                    EccNumber& secret) {
    static constexpr const char* kOp = "CECC::CalculateSharedSecret";
    Pkey own = PrivateKeyFrom(privateKey);
    if (own == nullptr) {
        return Fail(kOp, 186);
    }
    Pkey peer = PublicKeyFrom(peerKey);
    if (peer == nullptr) {
        return Fail(kOp, 191);
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    // The derived secret is the shared point's x coordinate, 24 bytes big-endian; any other length
    // is refused below.
    uint8_t shared[kNumberSize];
    size_t length = sizeof shared;
    if (ctx == nullptr || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared, &length) != 1) {
        return Fail(kOp, 192);
    }
    if (length != kNumberSize) {
        OPENSSL_cleanse(shared, sizeof shared);
        return Fail(kOp, 194);
    }
    std::reverse_copy(shared, shared + kNumberSize, secret.begin());
    OPENSSL_cleanse(shared, sizeof shared);
    return S_OK;
}

HResult CECC::DeriveAesKey(const EccPrivateKey& privateKey, const EccPublicKey& peerKey, CAESGCM::Key& key) {
    EccNumber secret{};
    const HResult hr = CalculateSharedSecret(privateKey, peerKey, secret);
    if (Succeeded(hr)) {
        // The key is the first 16 bytes of the little-endian secret, that is, the low-order 128
        // bits of the x coordinate.
        std::copy_n(secret.begin(), key.size(), key.begin());
    }
    OPENSSL_cleanse(secret.data(), secret.size());
    return hr;
}

HResult CECC::ValidateSign(const EccNumber& digest, const EccSignature& signature,
                           const EccPublicKey& serverKey) {
    static constexpr const char* kOp = "CECC::ValidateSign";
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    // Signature layout: r in the first 24 bytes, s in the last 24, both little-endian.
    BIGNUM* r = BN_lebin2bn(signature.data(), static_cast<int>(kNumberSize), nullptr);
    BIGNUM* s = BN_lebin2bn(signature.data() + kNumberSize, static_cast<int>(kNumberSize), nullptr);
    if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return Fail(kOp, 236);
    }
    unsigned char* der = nullptr;
    // EVP_PKEY_verify takes a DER-encoded signature, so r and s are re-encoded; derOwner frees the
    // encoding on every later return.
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
        der, [](unsigned char* p) { OPENSSL_free(p); });
    if (derLength <= 0) {
        return Fail(kOp, 236);
    }
    Pkey key = PublicKeyFrom(serverKey);
    if (key == nullptr) {
        return Fail(kOp, 241);
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx.get()) != 1) {
        return Fail(kOp, 242);
    }
    // The servers sign the digest bytes as a little-endian integer; the library reads big-endian.
    uint8_t bigEndian[kNumberSize];
    std::reverse_copy(digest.begin(), digest.end(), bigEndian);
    const int verdict =
        EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLength), bigEndian, kNumberSize);
    // A verdict of 0 is a wrong signature, returned as E_FAIL without a log entry; a negative
    // verdict is an error in the check itself and is logged.
    if (verdict == 1) {
        return S_OK;
    }
    if (verdict < 0) {
        return Fail(kOp, 245);
    }
    ERR_clear_error();
    return E_FAIL;
}

bool CECC::IsValidPublicKey(const EccPublicKey& key) {
    // The queue is cleared on both outcomes, since a rejected key leaves errors behind that are
    // not logged.
    const bool valid = PublicKeyFrom(key) != nullptr;
    ERR_clear_error();
    return valid;
}
