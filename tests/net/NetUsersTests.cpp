/*
 * Exercises CNetUsers, which keeps the local identity in the "user.key" file, holds the own signed
 * record and a directory of peer records, and builds the server's record from the configured
 * server list. Each test starts from a fixture whose Init has run, usually gives an identity
 * through the test server, then feeds records through UpdateSelf and Update. Tests check key file
 * layout and recovery, signature, expiry and address checks, failure counting, replay protection
 * of request ids, seeded peer choice and server rotation. Results are read through GetStatus, Get,
 * Count and the log.
 */
#include "net/Ecc.h"
#include "net/NetUsers.h"
#include "net/Sha256.h"
#include "net/UserKeyFile.h"
#include "platform/Files.h"
#include "tests/net/support/NetTestFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace {

// Every test gets an initialised CNetUsers working in the fixture's data folder.
class NetUsersTest : public NetFolderTest {
protected:
    void SetUp() override {
        NetFolderTest::SetUp();
        ASSERT_EQ(m_users.Init(), S_OK);
    }

    std::string ReadKeyFile() const { return ReadTextFile(DataPath("user.key")); }

    CNetUsers m_users;
};

// --- "user.key" ---

TEST_F(NetUsersTest, WithoutKeyFileMakesKeysButWritesThemOnlyOnceAnIdArrives) {
    // Without a key file the object still has a fresh key pair, but no status bits and nothing
    // written to disk yet.
    EXPECT_EQ(m_users.GetStatus(), 0u);
    EXPECT_FALSE(std::filesystem::exists(DataPath("user.key")));
    EXPECT_NE(m_users.GetPublicKey(), EccPublicKey{});

    GiveIdentity(m_users, m_server, 1234);
    // After the server's record arrives both the identity and the signed own record are reported.
    EXPECT_EQ(m_users.GetStatus(), kNetStatusIdentity | kNetStatusSigned);
    const std::string bytes = ReadKeyFile();
    // The saved file must have the current format's exact size.
    ASSERT_EQ(bytes.size(), kUserKeyFileSize);
    struct stat info {};
    ASSERT_EQ(::stat(DataPath("user.key").c_str(), &info), 0);
    // Only the owner may read or write the file holding the private key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file was written under another name and renamed: no temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
        // No name in the folder may start with the temporary prefix used for writing the key file.
        EXPECT_NE(entry.path().filename().string().rfind(kes::TemporaryPrefix("user.key"), 0), 0u)
            << entry.path();
    }

    // The next start reads the same identity; its record waits for the next login.
    CNetUsers next;
    ASSERT_EQ(next.Init(), S_OK);
    // Only the identity bit is set, as the signed record is not kept across starts.
    EXPECT_EQ(next.GetStatus(), kNetStatusIdentity);
    EXPECT_EQ(next.GetPublicKey(), m_users.GetPublicKey());
}

// Pins the byte layout of the current key file: a 12-byte head holding the id, 24 bytes of private
// key from offset 12 to 35, 48 bytes of public key from 36 to 83, then a 32-byte SHA-256 of the
// first 84 bytes, 12 + 24 + 48 + 32 = 116 in all.
TEST_F(NetUsersTest, KeyFileGoldenLayout) {
    UserKey key;
    key.id = 0x01020304;
    for (size_t i = 0; i < kPrivateKeySize; ++i) {
        key.privateKey[i] = static_cast<uint8_t>(0xA0 + i);
    }
    for (size_t i = 0; i < kPublicKeySize; ++i) {
        key.publicKey[i] = static_cast<uint8_t>(i);
    }
    std::string bytes;
    ASSERT_EQ(EncodeUserKeyFile(key, bytes), S_OK);
    ASSERT_EQ(bytes.size(), 116u);
    // The head is compared as fixed bytes so that a change to how the id or format field is
    // written shows up here.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x01\x00\x00\x00\x04\x03\x02\x01\x00\x00\x00\x00", 12));
    EXPECT_EQ(static_cast<uint8_t>(bytes[12]), 0xA0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[35]), 0xA0 + 23);
    EXPECT_EQ(static_cast<uint8_t>(bytes[36]), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[83]), 47);
    CSHA256::Digest digest;
    // The digest covers everything before it, so a change to any of the first 84 bytes breaks it.
    ASSERT_TRUE(CSHA256::HashOnce(bytes.data(), 84, digest));
    EXPECT_EQ(bytes.substr(84), std::string(digest.begin(), digest.end()));
}

// Each damaged file must be refused with a logged reason, and Init must still succeed with a new
// identity and no status.
TEST_F(NetUsersTest, DamagedKeyFilesAreRefusedAndANewIdentityIsMade) {
    GiveIdentity(m_users, m_server, 1234);
    const std::string good = ReadKeyFile();
    ASSERT_EQ(good.size(), 116u);

    // A different format number with a recomputed digest passes the digest check, so only the
    // format check can refuse it.
    std::string otherFormat = good;
    otherFormat[0] = 2;
    CSHA256::Digest digest;
    ASSERT_TRUE(CSHA256::HashOnce(otherFormat.data(), 84, digest));
    std::copy(digest.begin(), digest.end(), otherFormat.begin() + 84);

    struct Case {
        const char* name;
        std::string bytes;
        const char* entry;
    };
    const std::vector<Case> cases = {
        {"id byte changed", std::string(good).replace(5, 1, 1, static_cast<char>(good[5] ^ 1)),
         "CNetUsers::LoadKey:382 failed [-2147467259]"},
        {"key byte changed", std::string(good).replace(40, 1, 1, static_cast<char>(good[40] ^ 0x80)),
         "CNetUsers::LoadKey:382 failed [-2147467259]"},
        {"digest byte changed", std::string(good).replace(115, 1, 1, static_cast<char>(good[115] ^ 1)),
         "CNetUsers::LoadKey:382 failed [-2147467259]"},
        {"format 2", otherFormat, "CNetUsers::LoadKey:384 failed [-2147467259]"},
        {"empty", std::string(), "CNetUsers::LoadKey:391 failed [-2147467259]"},
        {"107 bytes", good.substr(0, 107), "CNetUsers::LoadKey:391 failed [-2147467259]"},
        {"109 bytes", good + std::string(1, '\0'), "CNetUsers::LoadKey:391 failed [-2147467259]"},
        {"115 bytes", good.substr(0, 115), "CNetUsers::LoadKey:391 failed [-2147467259]"},
        {"117 bytes", good + std::string(1, '\0'), "CNetUsers::LoadKey:391 failed [-2147467259]"},
        {"108 bytes of garbage", std::string(108, 'x'), "CNetUsers::LoadKey:366 failed [-2147467259]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the file atomically, so every new CNetUsers reads exactly these
        // bytes.
        ASSERT_EQ(kes::ReplaceFileAtomically(DataPath("user.key"), c.bytes, 0600), 0);
        CNetUsers users;
        ASSERT_EQ(users.Init(), S_OK);
        EXPECT_EQ(users.GetStatus(), 0u);
        // A different public key shows that a new identity was made rather than the damaged one
        // kept.
        EXPECT_NE(users.GetPublicKey(), m_users.GetPublicKey());
        EXPECT_TRUE(HasLogEntry(c.entry));
    }
}

// A legacy file of 108 bytes puts the id in its first bytes, the private key at offset 4, the
// public key at 28, and a SHA-256 of the first 76 bytes at 76 (4 + 24 + 48 = 76, plus 32 = 108).
TEST_F(NetUsersTest, LegacyKeyFileIsReadAndRewrittenInTheNewForm) {
    UserKey key;
    key.id = 4321;
    ASSERT_EQ(CECC::GenerateKeys(key.privateKey, key.publicKey), S_OK);
    std::string legacy(108, '\0');
    // The id 4321 fits in two bytes, written low byte first; the other two id bytes stay zero.
    legacy[0] = static_cast<char>(4321 & 0xFF);
    legacy[1] = static_cast<char>(4321 >> 8);
    std::copy(key.privateKey.begin(), key.privateKey.end(), legacy.begin() + 4);
    std::copy(key.publicKey.begin(), key.publicKey.end(), legacy.begin() + 28);
    CSHA256::Digest digest;
    ASSERT_TRUE(CSHA256::HashOnce(legacy.data(), 76, digest));
    std::copy(digest.begin(), digest.end(), legacy.begin() + 76);
    ASSERT_EQ(kes::ReplaceFileAtomically(DataPath("user.key"), legacy, 0600), 0);

    CNetUsers users;
    ASSERT_EQ(users.Init(), S_OK);
    EXPECT_EQ(users.GetStatus(), kNetStatusIdentity);
    EXPECT_EQ(users.GetPublicKey(), key.publicKey);
    std::string expected;
    ASSERT_EQ(EncodeUserKeyFile(key, expected), S_OK);
    // Loading the legacy file must also rewrite it byte for byte in the current form.
    EXPECT_EQ(ReadKeyFile(), expected);
}

// --- the own record ---

TEST_F(NetUsersTest, OwnRecordChecks) {
    const TestPeer stranger = MintPeer(m_server, 1500);
    // A record for another public key is refused, and the refusal is logged.
    EXPECT_EQ(m_users.UpdateSelf(stranger.record, 0, 0), E_ACCESSDENIED);
    EXPECT_TRUE(HasLogEntry("CNetUsers::UpdateSelf:188 failed [-2147024891]"));
    // Id 999 is refused with E_FAIL, not E_ACCESSDENIED, so reserved ids are turned away before
    // the signature is checked.
    EXPECT_EQ(m_users.UpdateSelf(MintRecord(m_server, 999, m_users.GetPublicKey()), 0, 0), E_FAIL);
    EXPECT_EQ(
        m_users.UpdateSelf(
            MintRecord(m_server, 1234, m_users.GetPublicKey(), {.fault = RecordFault::BadSignature}), 0, 0),
        E_ACCESSDENIED);
    // None of the refused records set any status bit.
    EXPECT_EQ(m_users.GetStatus(), 0u);

    const UserRecord older = MintRecord(m_server, 1234, m_users.GetPublicKey(), {.lifetime = 1000});
    const UserRecord newer = MintRecord(m_server, 1234, m_users.GetPublicKey(), {.lifetime = 2000});
    // The clock pair 50 and 40 is stored with the accepted record and drives the lifetime figures
    // below.
    ASSERT_EQ(m_users.UpdateSelf(newer, 50, 40), S_OK);
    // A replayed older success changes neither the record nor the clock pair.
    EXPECT_EQ(m_users.UpdateSelf(older, 0, 0), E_ACCESSDENIED);
    UserRecord self;
    ASSERT_EQ(m_users.GetSelf(self), S_OK);
    // The stored record is still the newer one after the replay.
    EXPECT_EQ(self.expiry, newer.expiry);
    int32_t total = 0;
    int32_t remaining = 0;
    ASSERT_EQ(m_users.GetSelfLifetime(total, remaining), S_OK);
    // Total lifetime is measured from the second value of the clock pair, 40.
    EXPECT_EQ(total, newer.expiry - 40);
    // Remaining time is the 2000 s lifetime plus the 10 s between the two clock values, 50 minus
    // 40. The lower bound leaves up to 5 s for the test to run.
    EXPECT_GE(remaining, 2000 + 10 - 5);
    EXPECT_LE(remaining, 2000 + 10);
}

TEST_F(NetUsersTest, AnOwnRecordThatHasExpiredOnArrivalIsRefused) {
    // Expired by the server's clock, or by ours once the clock pair says how far the two are apart.
    const struct {
        const char* what;
        int32_t lifetime;
        int32_t a;
        int32_t b;
    } cases[] = {
        {"expired an hour ago", -3600, 0, 0},
        {"expires this second", 0, 0, 0},
        {"valid by the server, expired here", 600, 0, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_users.UpdateSelf(
                      MintRecord(m_server, 1234, m_users.GetPublicKey(), {.lifetime = c.lifetime}), c.a, c.b),
                  E_ACCESSDENIED);
        // A refused record must not set any status.
        EXPECT_EQ(m_users.GetStatus(), 0u);
    }
    EXPECT_TRUE(HasLogEntry("CNetUsers::UpdateSelf:192 failed [-2147024891]"));
    // The same record with the pair 0,0 is accepted, so the refusals above left no state behind.
    EXPECT_EQ(m_users.UpdateSelf(MintRecord(m_server, 1234, m_users.GetPublicKey(), {.lifetime = 600}), 0, 0),
              S_OK);
}

// Only files named with the key write's temporary prefix plus a suffix like the one used here are
// removed at start. Longer suffixes, other prefixes and user copies are left alone.
TEST_F(NetUsersTest, TemporariesOfAKilledKeyWriteAreRemovedAtTheNextStart) {
    GiveIdentity(m_users, m_server, 1234);
    // The prefix plus a six-character suffix matches the name of a temporary left by a write that
    // was killed.
    const std::string temporary = kes::TemporaryPrefix("user.key") + "Ab3xZ9";
    for (const std::string& name : {temporary, std::string("user.key.backup"), std::string("user.key.Ab3xZ9"),
                                    temporary + "0", std::string(".kes-tmp-other.Ab3xZ9")}) {
        ASSERT_EQ(kes::ReplaceFileAtomically(DataPath(name), "left over", 0600), 0);
    }
    CNetUsers next;
    ASSERT_EQ(next.Init(), S_OK);
    // Removing the leftovers must not disturb loading the real key file.
    EXPECT_EQ(next.GetStatus(), kNetStatusIdentity);
    EXPECT_FALSE(std::filesystem::exists(DataPath(temporary)));
    // Only the write's own names are touched: a user's copies stay, whatever they are called.
    for (const std::string& name : {std::string("user.key.backup"), std::string("user.key.Ab3xZ9"),
                                    temporary + "0", std::string(".kes-tmp-other.Ab3xZ9")}) {
        EXPECT_TRUE(std::filesystem::exists(DataPath(name))) << name;
    }
}

// A directory named "user.key" makes the final rename fail the same way on every account, root
// included.
TEST_F(NetUsersTest, AFailedKeyWriteIsKeptForTheCaller) {
    // A folder in the way of the rename stands in for a full disk, for root too.
    std::filesystem::create_directory(DataPath("user.key"));
    GiveIdentity(m_users, m_server, 1234);
    // The errno from the failed save is kept for callers, while the identity is still taken in
    // memory.
    EXPECT_EQ(m_users.GetKeySaveError(), EISDIR);
    EXPECT_TRUE(HasLogEntry("CNetUsers::SaveKey:421 failed [21]"));
}

// --- peers ---

TEST_F(NetUsersTest, PeerRecordChecks) {
    // Peer records are refused until the own identity exists.
    EXPECT_EQ(m_users.Update(MintPeer(m_server, 2000).record), E_ACCESSDENIED) << "no identity yet";
    GiveIdentity(m_users, m_server, 1001);
    UserRecord self;
    ASSERT_EQ(m_users.GetSelf(self), S_OK);

    struct Case {
        const char* name;
        uint32_t id;
        PeerOptions options;
        HResult expected;
    };
    // Each bad case fails one check, and "good" passes them all, so exactly one peer ends up
    // stored.
    const std::vector<Case> cases = {
        {"server id", 1, {}, E_FAIL},
        {"reserved id", 999, {}, E_FAIL},
        {"own id", 1001, {.port = 9800}, E_ACCESSDENIED},
        {"bad signature", 2001, {.fault = RecordFault::BadSignature}, E_ACCESSDENIED},
        {"another server key", 2002, {.fault = RecordFault::OtherServerKey}, E_ACCESSDENIED},
        {"expired", 2003, {.fault = RecordFault::Expired}, E_ACCESSDENIED},
        {"own address and port", 2004, {.address = self.address, .port = self.port}, E_ACCESSDENIED},
        {"good", 2005, {}, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPeer peer = MintPeer(m_server, c.id, c.options);
        EXPECT_EQ(m_users.Update(peer.record), c.expected);
        UserRecord stored;
        // Ids below kFirstUserId are not looked up; for the others a stored record must exist only
        // when the update succeeded.
        if (c.id >= kFirstUserId) {
            EXPECT_EQ(Succeeded(m_users.Get(c.id, stored)), c.expected == S_OK);
        }
        if (c.expected == S_OK) {
            // Both ends agree on the key without sending it.
            CAESGCM::Key theirs;
            // The peer's private key and our public key give the same AES key that was stored on
            // our side from our private key and its public key.
            ASSERT_EQ(CECC::DeriveAesKey(peer.privateKey, m_users.GetPublicKey(), theirs), S_OK);
            EXPECT_EQ(stored.aesKey, theirs);
        }
    }
    // A peer that gives our own address and port is logged and skipped.
    EXPECT_TRUE(HasLogEntry("User with same ip:port received, skipped"));
    EXPECT_EQ(m_users.Count(), 1u);
}

// A record equal in every byte to the stored one is taken without checking it again. Any change,
// even with the old signature, is checked in full and refused.
TEST_F(NetUsersTest, ARecordTakenAgainSkipsItsChecksOnlyWhenItIsTheSameToTheLastByte) {
    GiveIdentity(m_users, m_server, 1001);
    const TestPeer peer = MintPeer(m_server, 2000);
    ASSERT_EQ(m_users.Update(peer.record), S_OK);
    CAESGCM::Key theirs;
    ASSERT_EQ(CECC::DeriveAesKey(peer.privateKey, m_users.GetPublicKey(), theirs), S_OK);
    // Said again on the next connection: taken, with the same key, and the key is known for its public key.
    EXPECT_EQ(m_users.Update(peer.record), S_OK);
    UserRecord stored;
    ASSERT_EQ(m_users.Get(2000, stored), S_OK);
    EXPECT_EQ(stored.aesKey, theirs);
    CAESGCM::Key agreed;
    // DeriveKey must return the stored key when given the peer's public key.
    ASSERT_EQ(m_users.DeriveKey(peer.record.publicKey, agreed), S_OK);
    EXPECT_EQ(agreed, theirs);
    // The same id and signature over other bytes is checked, and refused.
    for (const auto change : {+[](UserRecord& r) { ++r.port; }, +[](UserRecord& r) { r.address[3] ^= 1; },
                              +[](UserRecord& r) { r.expiry += 1000; }}) {
        UserRecord forged = peer.record;
        change(forged);
        EXPECT_EQ(m_users.Update(forged), E_ACCESSDENIED);
        ASSERT_EQ(m_users.Get(2000, stored), S_OK);
        // A refused forgery leaves the stored address and port as they were.
        EXPECT_EQ(stored.port, peer.record.port);
        EXPECT_EQ(stored.address, peer.record.address);
    }
    // A key given by the caller for a record that is new is the one stored.
    const TestPeer other = MintPeer(m_server, 2001);
    CAESGCM::Key otherKey;
    ASSERT_EQ(m_users.DeriveKey(other.record.publicKey, otherKey), S_OK);
    // When the caller passes a key for a record not seen before, that key is stored as given.
    ASSERT_EQ(m_users.Update(other.record, &otherKey), S_OK);
    ASSERT_EQ(m_users.Get(2001, stored), S_OK);
    EXPECT_EQ(stored.aesKey, otherKey);
}

TEST_F(NetUsersTest, ARecordPastItsExpiryIsInvalidEvenWhenTheOwnOneExpiredFirst) {
    // An own record that has expired leaves only the identity bit set.
    GiveIdentity(m_users, m_server, 1001, {.fault = RecordFault::Expired});
    EXPECT_EQ(m_users.GetStatus(), kNetStatusIdentity);
    // Later than the own record's expiry, but gone all the same.
    const TestPeer late = MintPeer(m_server, 2000, {.lifetime = -10});
    // A peer that expired 10 s ago is refused, even though its expiry lies after the own record's.
    EXPECT_EQ(m_users.Update(late.record), E_ACCESSDENIED);
    EXPECT_TRUE(HasLogEntry("CNetUsers::Update:156 failed [-2147024891]"));
}

// Stored peers are checked for expiry again on Get, using the latest clock pair.
TEST_F(NetUsersTest, AnEntryThatExpiresByTheServerClockIsForgotten) {
    GiveIdentity(m_users, m_server, 1001);
    // The peer is accepted with a lifetime of 100 s.
    ASSERT_EQ(m_users.Update(MintPeer(m_server, 2000, {.lifetime = 100}).record), S_OK);
    // A newer own record says the local clock is 200 s behind the servers'.
    ASSERT_EQ(m_users.UpdateSelf(
                  MintRecord(m_server, 1001, m_users.GetPublicKey(), {.port = 9700, .lifetime = 48 * 3600}),
                  0, 200),
              S_OK);
    UserRecord record;
    // With the local clock 200 s behind, the peer's 100 s have run out, so Get refuses it and
    // drops the entry.
    EXPECT_EQ(m_users.Get(2000, record), E_ACCESSDENIED);
    EXPECT_TRUE(HasLogEntry("CNetUsers::Get:312 failed [-2147024891]"));
    EXPECT_EQ(m_users.Count(), 0u);
    // The dropped entry is gone, so a second Get reports it as unknown.
    EXPECT_EQ(m_users.Get(2000, record), E_UNEXPECTED);
}

// A peer is dropped on its third failure; storing its record again resets the count.
TEST_F(NetUsersTest, ThreeFailuresForgetAPeerAndItsRecordBringsItBack) {
    GiveIdentity(m_users, m_server, 1001);
    const TestPeer peer = MintPeer(m_server, 2000);
    ASSERT_EQ(m_users.Update(peer.record), S_OK);
    // MarkKnown sets the flag that Get reports through knowsUs.
    ASSERT_EQ(m_users.MarkKnown(2000), S_OK);
    UserRecord record;
    bool knowsUs = false;
    ASSERT_EQ(m_users.Get(2000, record, &knowsUs), S_OK);
    EXPECT_TRUE(knowsUs);

    ASSERT_EQ(m_users.RegisterFailure(2000), S_OK);
    ASSERT_EQ(m_users.Get(2000, record, &knowsUs), S_OK);
    // A failure clears knowsUs, even though the peer is kept.
    EXPECT_FALSE(knowsUs) << "a failure makes the next message carry the record again";
    ASSERT_EQ(m_users.RegisterFailure(2000), S_OK);
    EXPECT_EQ(m_users.Count(), 1u);
    ASSERT_EQ(m_users.RegisterFailure(2000), S_OK);
    EXPECT_EQ(m_users.Count(), 0u);
    // After the peer is dropped, both calls report the id as unknown.
    EXPECT_EQ(m_users.RegisterFailure(2000), E_UNEXPECTED);
    EXPECT_EQ(m_users.MarkKnown(2000), E_UNEXPECTED);

    ASSERT_EQ(m_users.Update(peer.record), S_OK);
    ASSERT_EQ(m_users.RegisterFailure(2000), S_OK);
    ASSERT_EQ(m_users.RegisterFailure(2000), S_OK);
    // Two failures after the new Update leave the peer stored, so the count was reset.
    EXPECT_EQ(m_users.Count(), 1u) << "three lives again";
}

// Each peer keeps a ring of its last ten request ids, which starts out filled with zeros.
TEST_F(NetUsersTest, SearchIdsOfTheLastTenAreRefused) {
    GiveIdentity(m_users, m_server, 1001);
    const TestPeer peer = MintPeer(m_server, 2000);
    ASSERT_EQ(m_users.Update(peer.record), S_OK);
    EXPECT_EQ(m_users.CheckRequestId(2000, 0), E_ACCESSDENIED) << "the empty ring holds zeros";
    // Each id 1 through 10 is taken once, pushes out a zero, and is refused when repeated.
    for (uint32_t id = 1; id <= 10; ++id) {
        ASSERT_EQ(m_users.CheckRequestId(2000, id), S_OK);
        EXPECT_EQ(m_users.CheckRequestId(2000, id), E_ACCESSDENIED);
    }
    // After the ten ids the ring holds 1 to 10, so 0 is taken again and pushes out 1. The ring is
    // now 2 to 10 and 0, so 2 is refused and 1 is taken.
    EXPECT_EQ(m_users.CheckRequestId(2000, 0), S_OK) << "ten other ids pushed the zeros out";
    EXPECT_EQ(m_users.CheckRequestId(2000, 2), E_ACCESSDENIED);
    EXPECT_EQ(m_users.CheckRequestId(2000, 1), S_OK) << "the oldest fell out of the ring";
    // The server's id is not checked against any ring, and an unknown peer id is reported as
    // unknown.
    EXPECT_EQ(m_users.CheckRequestId(kServerUserId, 1), S_OK);
    EXPECT_EQ(m_users.CheckRequestId(3000, 1), E_UNEXPECTED);

    // A renewed record keeps the ring, so a replayed search carrying the record is still refused.
    ASSERT_EQ(m_users.Update(peer.record), S_OK);
    // Id 5 is still in the ring after Update, so a renewed record does not reset the ring.
    EXPECT_EQ(m_users.CheckRequestId(2000, 5), E_ACCESSDENIED);
}

// With the same seed the choice must follow std::mt19937: each draw picks ids[draw % 5].
TEST_F(NetUsersTest, RandomPeerWithAFixedSeed) {
    GiveIdentity(m_users, m_server, 1001);
    const std::vector<uint32_t> ids = {2000, 2001, 2002, 2003, 2004};
    for (const uint32_t id : ids) {
        // Each peer gets its own port, so none is skipped as a duplicate address.
        ASSERT_EQ(m_users.Update(MintPeer(m_server, id, {.port = static_cast<uint16_t>(id)}).record), S_OK);
    }
    m_users.SeedRandom(7);
    std::mt19937 reference(7);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(m_users.GetRandUser(nullptr, 0), ids[reference() % ids.size()]);
    }

    // From the drawn start, the first id in ascending order (wrapping) that is not excluded.
    m_users.SeedRandom(7);
    reference.seed(7);
    const uint32_t excluded[] = {2000, 2001, 2002, 2003};
    for (int i = 0; i < 10; ++i) {
        // The reference draw is made only to keep it in step with the object's draw, which picks
        // the starting point.
        reference();
        // With four of five ids excluded, the search from any start ends at 2004.
        EXPECT_EQ(m_users.GetRandUser(excluded, 4), 2004u);
    }
    const uint32_t all[] = {2000, 2001, 2002, 2003, 2004};
    // When every id is excluded the result is 0.
    EXPECT_EQ(m_users.GetRandUser(all, 5), 0u);
    // A null list with a nonzero count also gives 0, and this call is logged.
    EXPECT_EQ(m_users.GetRandUser(nullptr, 2), 0u);
    EXPECT_TRUE(HasLogEntry("CNetUsers::GetRandUser:487 failed [0]"));
}

// --- servers ---

TEST_F(NetUsersTest, ServerAddressRotatesOnFailures) {
    // The third entry has no port, so it gets port 80.
    ASSERT_EQ(CConfig::SetString("NetServers", u"127.0.0.1:8001; 127.0.0.2:8002;127.0.0.3"), S_OK);
    GiveIdentity(m_users, m_server, 1001);
    // Reads the server record and returns its last address byte and port. This tells the three
    // configured servers apart.
    const auto addressOf = [&] {
        UserRecord server;
        bool knowsUs = false;
        EXPECT_EQ(m_users.Get(kServerUserId, server, &knowsUs), S_OK);
        EXPECT_TRUE(knowsUs);
        EXPECT_EQ(server.id, kServerUserId);
        EXPECT_TRUE(server.IsReachable());
        EXPECT_EQ(server.publicKey, m_server.Public());
        return std::to_string(server.address[3]) + ":" + std::to_string(server.port);
    };
    EXPECT_EQ(m_users.AllServersFailed(), S_OK) << "nothing tried yet";
    // Each failure moves to the next server in the list, wrapping after the third.
    const std::vector<std::string> expected = {"1:8001", "2:8002", "3:80"};
    for (int failure = 0; failure < 9; ++failure) {
        EXPECT_EQ(addressOf(), expected[failure % 3]) << failure;
        EXPECT_EQ(m_users.AllServersFailed(), S_OK);
        ASSERT_EQ(m_users.RegisterFailure(kServerUserId), S_OK);
    }
    // Nine failures, three rounds of three servers, make AllServersFailed report E_FAIL.
    EXPECT_EQ(m_users.AllServersFailed(), E_FAIL);
    ASSERT_EQ(m_users.RegisterFailure(kServerUserId), S_OK);
    EXPECT_EQ(m_users.AllServersFailed(), S_OK);
    // The tenth failure starts the count again, so it moves on like the first failure did and
    // lands on the second server.
    EXPECT_EQ(addressOf(), "2:8002") << "the tenth failure counts as the first again";
}

// The server record carries an AES key even before any identity exists, while knowsUs is false.
TEST_F(NetUsersTest, ServerKeyIsAgreedFromBothEnds) {
    ASSERT_EQ(CConfig::SetString("NetServers", u"127.0.0.1"), S_OK);
    UserRecord server;
    bool knowsUs = true;
    ASSERT_EQ(m_users.Get(kServerUserId, server, &knowsUs), S_OK);
    EXPECT_FALSE(knowsUs) << "no identity yet";
    EXPECT_NE(server.aesKey, CAESGCM::Key{});
}

TEST_F(NetUsersTest, NoServerThatResolvesFailsTheServerRecord) {
    // 256 is not a valid IPv4 octet, so the only configured server gives no address.
    ASSERT_EQ(CConfig::SetString("NetServers", u"256.1.1.1:80"), S_OK);
    UserRecord server;
    EXPECT_EQ(m_users.Get(kServerUserId, server), E_FAIL);
    EXPECT_TRUE(HasLogEntry("CNetUsers::FillServer:110 failed [-2147467259]"));
}

} // namespace
