/*
 * Builds signed user records for network tests. TestServerKey holds a generated key pair, can
 * publish its public half as hex config, and signs records. MintRecord fills a record from
 * PeerOptions, signs it, and can spoil it as an expired, foreign-signed or bit-flipped record.
 * MintPeer and GiveIdentity wrap it for a fresh peer or for the node itself. Signing hashes the
 * encoded record, takes 24 digest bytes and stores the ECDSA r and s as little-endian halves.
 */
#include "tests/net/TestRecords.h"

#include "app/Config.h"
#include "net/IdentityCrypto.h"
#include "net/NetUsers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

// Byte width of a prime192v1 scalar: the private key, the signed digest prefix and each signature
// half.
constexpr size_t kNumberSize = 24;

// Reads the first 24 key bytes as a little-endian scalar and imports it as a prime192v1 key pair;
// the caller frees the returned key, which stays null if the import fails.
EVP_PKEY* SigningKey(const PrivateKey& privateKey) {
    BIGNUM* number = BN_lebin2bn(privateKey.data(), kNumberSize, nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime192v1", 0);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, number);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(number);
    return key;
}

void SignWith(const PrivateKey& privateKey, UserRecord& record) {
    uint8_t wire[kUserRecordSize];
    EncodeUserRecord(record, wire);
    kes::identity::Digest digest;
    ASSERT_TRUE(kes::identity::Sha256(wire, kUserRecordSignedSize, digest));
    // The servers sign the first 24 digest bytes read as a little-endian number.
    uint8_t message[kNumberSize];
    // Reversing turns that little-endian number into the big-endian bytes OpenSSL signs: digest
    // byte 0 becomes message byte 23, and digest byte 23 becomes message byte 0.
    std::reverse_copy(digest.begin(), digest.begin() + kNumberSize, message);
    EVP_PKEY* key = SigningKey(privateKey);
    ASSERT_NE(key, nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    unsigned char der[128];
    size_t derLength = sizeof der;
    ASSERT_GT(EVP_PKEY_sign_init(ctx), 0);
    ASSERT_GT(EVP_PKEY_sign(ctx, der, &derLength, message, sizeof message), 0);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    const unsigned char* cursor = der;
    // d2i advances its cursor, so a copy of der is passed.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength));
    ASSERT_NE(sig, nullptr);
    // Padding keeps each half 24 bytes even when r or s is shorter: r fills bytes 0..23, s bytes
    // 24..47.
    BN_bn2lebinpad(ECDSA_SIG_get0_r(sig), record.signature.data(), kNumberSize);
    BN_bn2lebinpad(ECDSA_SIG_get0_s(sig), record.signature.data() + kNumberSize, kNumberSize);
    ECDSA_SIG_free(sig);
}

} // namespace

TestServerKey::TestServerKey() {
    EXPECT_EQ(kes::identity::GenerateKeyPair(m_private, m_public), S_OK);
}

void TestServerKey::Install() const {
    ASSERT_EQ(CConfig::SetString("NetServerKey", KeyHex(m_public)), S_OK);
}

void TestServerKey::Sign(UserRecord& record) const {
    SignWith(m_private, record);
}

UserRecord MintRecord(const TestServerKey& server, uint32_t id, const PublicKey& publicKey,
                      const PeerOptions& options) {
    UserRecord record;
    record.id = id;
    record.address = options.address;
    record.port = options.port;
    record.flags = options.flags;
    record.valueBits = 0x3F800000; // 1.0f
    record.expiry = static_cast<int32_t>(std::time(nullptr)) +
                    (options.fault == RecordFault::Expired ? -3600 : options.lifetime);
    record.publicKey = publicKey;
    if (options.fault == RecordFault::OtherServerKey) {
        TestServerKey other;
        other.Sign(record);
    } else {
        server.Sign(record);
    }
    // Flipped after signing, so the record's fields stay valid but the signature no longer matches
    // them.
    if (options.fault == RecordFault::BadSignature) {
        record.signature[5] ^= 0x10;
    }
    return record;
}

TestPeer MintPeer(const TestServerKey& server, uint32_t id, const PeerOptions& options) {
    TestPeer peer;
    EXPECT_EQ(kes::identity::GenerateKeyPair(peer.privateKey, peer.publicKey), S_OK);
    peer.record = MintRecord(server, id, peer.publicKey, options);
    return peer;
}

void GiveIdentity(CNetUsers& users, const TestServerKey& server, uint32_t id, const PeerOptions& options) {
    PeerOptions own = options;
    // Apart from the peers' usual address, so their records are not taken for the node's own.
    if (own.port == PeerOptions{}.port) {
        own.port = 9700;
    }
    const UserRecord record = MintRecord(server, id, users.GetPublicKey(), own);
    ASSERT_EQ(users.UpdateSelf(record, 0, 0), S_OK);
}

// Lowercase, high nibble first: byte 0xA5 becomes "a5".
std::u16string KeyHex(const PublicKey& key) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    for (const uint8_t byte : key) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}
