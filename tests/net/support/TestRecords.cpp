/*
 * Builds server-signed user records for tests. TestServerKey holds a fresh TestSigningKey: it
 * signs the SHA-256 hash of a record's wire encoding and derives the AES key shared with a node
 * key. MintRecord fills a record from PeerOptions, signs it and then applies the chosen fault.
 * MintPeer adds a newly generated key pair. GiveIdentity stores such a record as the node's own in
 * a CNetUsers.
 */
#include "tests/net/support/TestRecords.h"

#include "app/Config.h"
#include "net/Ecc.h"
#include "net/NetUsers.h"
#include "net/Sha256.h"

#include <algorithm>
#include <gtest/gtest.h>

void TestServerKey::Install() const {
    // The ASSERT only ends this void function, so a caller that needs the setting must check for a
    // fatal failure itself.
    ASSERT_EQ(CConfig::SetString("NetServerKey", KeyHex(Public())), S_OK);
}

void TestServerKey::Sign(UserRecord& record) const {
    uint8_t wire[kUserRecordSize];
    EncodeUserRecord(record, wire);
    CSHA256::Digest digest;
    // Only the first kUserRecordSignedSize bytes of the encoding are hashed; the digest is then
    // cut to the length of an EccNumber.
    ASSERT_TRUE(CSHA256::HashOnce(wire, kUserRecordSignedSize, digest));
    EccNumber number;
    std::copy(digest.begin(), digest.begin() + number.size(), number.begin());
    record.signature = m_key.Sign(number);
}

CAESGCM::Key TestServerKey::Agree(const EccPublicKey& nodeKey) const {
    CAESGCM::Key key{};
    // EXPECT, not ASSERT, because the function returns a value; when derivation fails the all-zero
    // key is returned.
    EXPECT_EQ(CECC::DeriveAesKey(m_key.PrivateKey(), nodeKey, key), S_OK);
    return key;
}

UserRecord MintRecord(const TestServerKey& server, uint32_t id, const EccPublicKey& publicKey,
                      const PeerOptions& options) {
    UserRecord record;
    record.id = id;
    record.address = options.address;
    record.port = options.port;
    record.flags = options.flags;
    record.valueBits = 0x3F800000; // 1.0f
    // With now at 1000000, a default lifetime gives 1086400 and Expired gives 996400; Expired
    // ignores the lifetime.
    record.expiry = static_cast<int32_t>(std::time(nullptr)) +
                    (options.fault == RecordFault::Expired ? -3600 : options.lifetime);
    record.publicKey = publicKey;
    if (options.fault == RecordFault::OtherServerKey) {
        // A key generated on the spot, never installed, so the signature is well formed but fails
        // against the installed key.
        TestServerKey other;
        other.Sign(record);
    } else {
        server.Sign(record);
    }
    if (options.fault == RecordFault::BadSignature) {
        // The flip comes after signing, so every other field still matches what was signed.
        record.signature[5] ^= 0x10;
    }
    return record;
}

TestPeer MintPeer(const TestServerKey& server, uint32_t id, const PeerOptions& options) {
    TestPeer peer;
    // On failure the zeroed keys are still used and the record is minted anyway.
    EXPECT_EQ(CECC::GenerateKeys(peer.privateKey, peer.publicKey), S_OK);
    peer.record = MintRecord(server, id, peer.publicKey, options);
    return peer;
}

void GiveIdentity(CNetUsers& users, const TestServerKey& server, uint32_t id, const PeerOptions& options) {
    PeerOptions own = options;
    // Apart from the peers' usual address, so their records are not taken for the node's own.
    if (own.port == PeerOptions{}.port) {
        own.port = 9700;
    }
    // An own record is refused when it arrives expired; one that has aged since is what reading
    // "user.key" again leaves: the identity without a valid record.
    const bool aged = own.fault == RecordFault::Expired;
    if (aged) {
        own.fault = RecordFault::None;
    }
    const UserRecord record = MintRecord(server, id, users.GetPublicKey(), own);
    ASSERT_EQ(users.UpdateSelf(record, 0, 0), S_OK);
    if (aged) {
        ASSERT_EQ(users.LoadKey(), S_OK);
    }
}

// Each byte gives two lower-case digits, high nibble first: 0x3A becomes "3a".
std::u16string KeyHex(const EccPublicKey& key) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    for (const uint8_t byte : key) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}
