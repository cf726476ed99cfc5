#include "tests/net/support/StandInCrypto.h"

#include <algorithm>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

namespace kes::standin {
namespace {

struct BnDeleter {
    // BN_clear_free wipes the number before freeing it, which matters for private keys and signing
    // nonces.
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupDeleter {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointDeleter {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
using Ctx = std::unique_ptr<BN_CTX, CtxDeleter>;
using Group = std::unique_ptr<EC_GROUP, GroupDeleter>;
using Point = std::unique_ptr<EC_POINT, PointDeleter>;
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

Group Curve() {
    return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime192v1));
}

Bn FromLittle(const uint8_t* bytes, int size) {
    return Bn(BN_lebin2bn(bytes, size, nullptr));
}

bool ToLittle(const BIGNUM* n, uint8_t* out) {
    // Pads to exactly 24 bytes; BN_bn2lebinpad gives -1 for a number that does not fit, so this
    // returns false rather than writing a truncated value.
    return BN_bn2lebinpad(n, out, 24) == 24;
}

// The first 24 key bytes are x and the next 24 are y; OpenSSL refuses coordinates that are not on
// the curve, and that refusal comes back as nullptr.
Point PointFromKey(const EC_GROUP* group, const PublicKey& key, BN_CTX* ctx) {
    Bn x = FromLittle(key.data(), 24);
    Bn y = FromLittle(key.data() + 24, 24);
    Point point(EC_POINT_new(group));
    if (!x || !y || !point ||
        EC_POINT_set_affine_coordinates(group, point.get(), x.get(), y.get(), ctx) != 1) {
        return nullptr;
    }
    return point;
}

bool PointX(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BN_CTX* ctx) {
    // The y coordinate is not needed, so nullptr is passed for it.
    return EC_POINT_get_affine_coordinates(group, point, x, nullptr, ctx) == 1;
}

} // namespace

bool RandomBytes(uint8_t* out, size_t count) {
    return RAND_bytes(out, static_cast<int>(count)) == 1;
}

bool GenerateKeyPair(KeyPair& keys) {
    Group group = Curve();
    Bn d(BN_new());
    if (!group || !d) {
        return false;
    }
    // Draws d in [0, n) and retries on zero, so the private key always lies in [1, n-1].
    do {
        if (BN_priv_rand_range(d.get(), EC_GROUP_get0_order(group.get())) != 1) {
            return false;
        }
    } while (BN_is_zero(d.get()));
    return ToLittle(d.get(), keys.privateKey.data()) && PublicKeyOf(keys.privateKey, keys.publicKey);
}

bool PublicKeyOf(const PrivateKey& privateKey, PublicKey& publicKey) {
    Group group = Curve();
    Ctx ctx(BN_CTX_new());
    Bn d = FromLittle(privateKey.data(), 24);
    Bn x(BN_new());
    Bn y(BN_new());
    if (!group || !ctx || !d || !x || !y) {
        return false;
    }
    Point q(EC_POINT_new(group.get()));
    // Q = d·G: the scalar is given as the generator multiplier, with no extra point.
    if (!q || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) != 1 ||
        EC_POINT_get_affine_coordinates(group.get(), q.get(), x.get(), y.get(), ctx.get()) != 1) {
        return false;
    }
    return ToLittle(x.get(), publicKey.data()) && ToLittle(y.get(), publicKey.data() + 24);
}

bool AgreeKey(const PrivateKey& privateKey, const PublicKey& peer, AesKey& key) {
    Group group = Curve();
    Ctx ctx(BN_CTX_new());
    Bn d = FromLittle(privateKey.data(), 24);
    Bn x(BN_new());
    if (!group || !ctx || !d || !x) {
        return false;
    }
    // A peer key off the curve fails here, before any multiplication.
    Point peerPoint = PointFromKey(group.get(), peer, ctx.get());
    Point shared(EC_POINT_new(group.get()));
    if (!peerPoint || !shared ||
        EC_POINT_mul(group.get(), shared.get(), nullptr, peerPoint.get(), d.get(), ctx.get()) != 1 ||
        !PointX(group.get(), shared.get(), x.get(), ctx.get())) {
        return false;
    }
    // The shared x is written as 24 little-endian bytes and its low 16 bytes become the AES key.
    std::array<uint8_t, 24> secret{};
    if (!ToLittle(x.get(), secret.data())) {
        return false;
    }
    std::copy_n(secret.begin(), key.size(), key.begin());
    return true;
}

bool Sha256(const uint8_t* data, size_t size, Digest& digest) {
    unsigned int length = 0;
    // Fails unless the digest length reported back is exactly 32 bytes.
    return EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) == 1 && length == 32;
}

bool SignDigest(const PrivateKey& privateKey, const Digest& digest, Signature& signature) {
    Group group = Curve();
    Ctx ctx(BN_CTX_new());
    Bn d = FromLittle(privateKey.data(), 24);
    // Only the first 24 digest bytes are used, read little-endian, so e has the curve's size.
    Bn e = FromLittle(digest.data(), 24);
    Bn k(BN_new());
    Bn r(BN_new());
    Bn s(BN_new());
    Bn kInverse(BN_new());
    if (!group || !ctx || !d || !e || !k || !r || !s || !kInverse) {
        return false;
    }
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    Point kG(EC_POINT_new(group.get()));
    if (!kG) {
        return false;
    }
    // Each attempt draws a fresh nonzero k; r = x(kG) mod n and s are retried when they come out
    // zero, and after 16 unlucky attempts the call fails.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (BN_priv_rand_range(k.get(), n) != 1) {
            return false;
        }
        if (BN_is_zero(k.get())) {
            continue;
        }
        if (EC_POINT_mul(group.get(), kG.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
            !PointX(group.get(), kG.get(), r.get(), ctx.get()) ||
            BN_nnmod(r.get(), r.get(), n, ctx.get()) != 1) {
            return false;
        }
        if (BN_is_zero(r.get())) {
            continue;
        }
        // s = k^-1 (e + r d) mod n
        if (BN_mod_mul(s.get(), r.get(), d.get(), n, ctx.get()) != 1 ||
            BN_mod_add(s.get(), s.get(), e.get(), n, ctx.get()) != 1 ||
            BN_mod_inverse(kInverse.get(), k.get(), n, ctx.get()) == nullptr ||
            BN_mod_mul(s.get(), s.get(), kInverse.get(), n, ctx.get()) != 1) {
            return false;
        }
        if (BN_is_zero(s.get())) {
            continue;
        }
        // The signature is r in bytes 0..23 and s in bytes 24..47, both little-endian.
        return ToLittle(r.get(), signature.data()) && ToLittle(s.get(), signature.data() + 24);
    }
    return false;
}

bool VerifyDigest(const PublicKey& publicKey, const Digest& digest, const Signature& signature) {
    Group group = Curve();
    Ctx ctx(BN_CTX_new());
    Bn e = FromLittle(digest.data(), 24);
    Bn r = FromLittle(signature.data(), 24);
    Bn s = FromLittle(signature.data() + 24, 24);
    Bn w(BN_new());
    Bn u1(BN_new());
    Bn u2(BN_new());
    Bn x(BN_new());
    if (!group || !ctx || !e || !r || !s || !w || !u1 || !u2 || !x) {
        return false;
    }
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    // r and s must both lie in [1, n-1]; anything else is rejected before any curve arithmetic.
    if (BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), n) >= 0 || BN_cmp(s.get(), n) >= 0) {
        return false;
    }
    Point q = PointFromKey(group.get(), publicKey, ctx.get());
    Point sum(EC_POINT_new(group.get()));
    // With w = s^-1, the sum u1·G + u2·Q with u1 = e·w and u2 = r·w is computed in one
    // EC_POINT_mul call; a point at infinity is rejected, and the signature holds when x mod n
    // equals r.
    if (!q || !sum || BN_mod_inverse(w.get(), s.get(), n, ctx.get()) == nullptr ||
        BN_mod_mul(u1.get(), e.get(), w.get(), n, ctx.get()) != 1 ||
        BN_mod_mul(u2.get(), r.get(), w.get(), n, ctx.get()) != 1 ||
        EC_POINT_mul(group.get(), sum.get(), u1.get(), q.get(), u2.get(), ctx.get()) != 1 ||
        EC_POINT_is_at_infinity(group.get(), sum.get()) ||
        !PointX(group.get(), sum.get(), x.get(), ctx.get()) ||
        BN_nnmod(x.get(), x.get(), n, ctx.get()) != 1) {
        return false;
    }
    return BN_cmp(x.get(), r.get()) == 0;
}

bool Seal(const AesKey& key, const uint8_t* plain, size_t size, Bytes& sealed) {
    // Output layout is IV (16) | tag (16) | ciphertext; GCM ciphertext is as long as the
    // plaintext, so 5 plain bytes give 37 sealed bytes.
    sealed.assign(32 + size, 0);
    Cipher ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    // The random IV goes into the first 16 output bytes; the IV length has to be set to 16 before
    // the second init installs the key and IV.
    if (!ctx || !RandomBytes(sealed.data(), 16) ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.data()) != 1) {
        return false;
    }
    // Empty plaintext skips the update, leaving `written` at 0; the result is then just IV and
    // tag.
    if (size > 0 &&
        EVP_EncryptUpdate(ctx.get(), sealed.data() + 32, &written, plain, static_cast<int>(size)) != 1) {
        return false;
    }
    int tail = 0;
    // The final step writes no bytes for GCM; the tag is read out only after it and stored in
    // bytes 16..31.
    return EVP_EncryptFinal_ex(ctx.get(), sealed.data() + 32 + written, &tail) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 16) == 1;
}

bool Open(const AesKey& key, const uint8_t* sealed, size_t size, Bytes& plain) {
    // Anything shorter than IV plus tag is rejected; exactly 32 bytes opens to an empty plaintext
    // with only the tag checked.
    if (size < 32) {
        return false;
    }
    plain.assign(size - 32, 0);
    Cipher ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    std::array<uint8_t, 16> tag{};
    std::copy_n(sealed + 16, 16, tag.begin());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed) != 1) {
        return false;
    }
    if (!plain.empty() && EVP_DecryptUpdate(ctx.get(), plain.data(), &written, sealed + 32,
                                            static_cast<int>(plain.size())) != 1) {
        return false;
    }
    int tail = 0;
    // The tag must be set before the final step, which fails when the tag does not match the key,
    // IV and ciphertext.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) == 1;
}

} // namespace kes::standin
