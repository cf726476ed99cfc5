/*
 * Creates a random P-192 key pair with OpenSSL and converts its keys and signatures between
 * OpenSSL and the program's little-endian fixed-size arrays. The constructor exports the public X
 * and Y coordinates and the private scalar. Sign reverses the digest into big-endian bytes, signs
 * them and splits the DER signature into little-endian r and s.
 */
#include "tests/net/support/TestSigningKey.h"

#include <algorithm>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <vector>

namespace {

void ExportLittleEndian(const EVP_PKEY* key, const char* name, uint8_t* out) {
    BIGNUM* number = nullptr;
    // Throws when the parameter cannot be read or does not fit in 24 bytes; a shorter value is
    // zero-padded at the high end.
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1 || BN_bn2lebinpad(number, out, 24) != 24) {
        throw std::runtime_error("key export");
    }
    BN_free(number);
}

} // namespace

TestSigningKey::TestSigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-192")) {
    if (m_key == nullptr) {
        throw std::runtime_error("key generation");
    }
    ExportLittleEndian(m_key, OSSL_PKEY_PARAM_EC_PUB_X, m_public.data());
    // The public key is X in its first 24 bytes and Y in the next 24.
    ExportLittleEndian(m_key, OSSL_PKEY_PARAM_EC_PUB_Y, m_public.data() + 24);
    ExportLittleEndian(m_key, OSSL_PKEY_PARAM_PRIV_KEY, m_private.data());
}

TestSigningKey::~TestSigningKey() {
    EVP_PKEY_free(m_key);
}

EccSignature TestSigningKey::Sign(const EccNumber& digest) const {
    uint8_t bigEndian[24];
    // Reversing makes OpenSSL's big-endian reading of the bytes equal the digest read as a
    // little-endian integer.
    std::reverse_copy(digest.begin(), digest.end(), bigEndian);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
    size_t length = 0;
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
        EVP_PKEY_sign(ctx, nullptr, &length, bigEndian, sizeof bigEndian) != 1) {
        throw std::runtime_error("sign");
    }
    std::vector<unsigned char> der(length);
    if (EVP_PKEY_sign(ctx, der.data(), &length, bigEndian, sizeof bigEndian) != 1) {
        throw std::runtime_error("sign");
    }
    EVP_PKEY_CTX_free(ctx);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
    EccSignature out{};
    // r fills bytes 0 to 23 and s bytes 24 to 47, each little-endian.
    BN_bn2lebinpad(ECDSA_SIG_get0_r(sig), out.data(), 24);
    BN_bn2lebinpad(ECDSA_SIG_get0_s(sig), out.data() + 24, 24);
    ECDSA_SIG_free(sig);
    return out;
}
