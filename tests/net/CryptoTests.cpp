/*
 * Checks the elliptic-curve key agreement and signature check, SHA-256, AES-GCM and the random
 * source. Numbers are 24-byte little-endian arrays built from big-endian hex by NumberFromHex, and
 * a public key is x followed by y, joined by PointFrom. Agreement tests use a private key of 1,
 * whose shared secret must equal the peer's x, and points off the curve that must be refused. GCM
 * tests seal through the Encrypt helper in varying update splits and check that ciphertext and tag
 * depend only on the whole input and on every IV byte. Failures are checked through the log
 * entries they write, whose bracketed value is the returned code in decimal.
 */
#include "net/AesGcm.h"
#include "net/Ecc.h"
#include "net/Rand.h"
#include "net/Sha256.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/net/support/TestSigningKey.h"

#include <algorithm>
#include <cerrno>

namespace {

// 24 bytes, little-endian, from the usual big-endian hex form of a number.
EccNumber NumberFromHex(std::string_view hex) {
    // Needs at least 48 hex digits; the first pair, the most significant byte, lands in the last
    // array slot. std::stoi throws on a pair that is not hex.
    EccNumber out{};
    for (size_t i = 0; i < out.size(); ++i) {
        out[out.size() - 1 - i] =
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return out;
}

EccPublicKey PointFrom(const EccNumber& x, const EccNumber& y) {
    EccPublicKey key{};
    std::copy(x.begin(), x.end(), key.begin());
    // y starts at byte 24, right after the 24 bytes of x.
    std::copy(y.begin(), y.end(), key.begin() + 24);
    return key;
}

// Coordinates of a point the agreement tests expect to be accepted as on the curve.
const EccNumber kGx = NumberFromHex("188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012");
const EccNumber kGy = NumberFromHex("07192B95FFC8DA78631011ED6B24CDD573F977A11E794811");

std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, in lower-case digits, as the expected digests are written.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

class CryptoTest : public NetTest {};

TEST_F(CryptoTest, SharedSecretOfOneIsThePeersX) {
    EccPrivateKey one{};
    // Byte 0 is the least significant, so this key is the number 1.
    one[0] = 1;
    EccNumber two{};
    two[0] = 2; // a point with x = 2: the high bytes of the secret stay zero
    const EccNumber twoY = NumberFromHex("2DF5FA08AB474E8F8F2AD5CACA8264347D1FB30043214687");
    const struct { EccNumber x, y; } points[] = {{kGx, kGy}, {two, twoY}};
    for (const auto& point : points) {
        EccNumber secret{};
        // Pre-filling with 0xEE shows that the call writes every byte of the secret, including the
        // zero high bytes for x = 2.
        secret.fill(0xEE);
        ASSERT_EQ(CECC::CalculateSharedSecret(one, PointFrom(point.x, point.y), secret), S_OK);
        EXPECT_EQ(secret, point.x);
    }

    CAESGCM::Key key{};
    // With private key 1 the AES key must equal the leading bytes of the peer's x, one per key
    // byte.
    ASSERT_EQ(CECC::DeriveAesKey(one, PointFrom(kGx, kGy), key), S_OK);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), kGx.begin()));
}

TEST_F(CryptoTest, GeneratedKeysAgreeBothWays) {
    EccPrivateKey a{}, b{};
    EccPublicKey pa{}, pb{};
    ASSERT_EQ(CECC::GenerateKeys(a, pa), S_OK);
    ASSERT_EQ(CECC::GenerateKeys(b, pb), S_OK);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CECC::IsValidPublicKey(pa));
    EccNumber ab{}, ba{};
    ASSERT_EQ(CECC::CalculateSharedSecret(a, pb, ab), S_OK);
    ASSERT_EQ(CECC::CalculateSharedSecret(b, pa, ba), S_OK);
    EXPECT_EQ(ab, ba);
}

TEST_F(CryptoTest, KeysOffTheCurveAreRefusedBeforeAgreement) {
    EccNumber gyPlusOne = kGy;
    // Flipping the low bit of y moves the point off the curve while x stays valid.
    gyPlusOne[0] ^= 1;
    const EccNumber zero{};
    EccNumber allOnes{};
    allOnes.fill(0xFF); // beyond the field
    const EccPublicKey bad[] = {PointFrom(kGx, gyPlusOne), PointFrom(zero, zero), PointFrom(allOnes, kGy)};
    EccPrivateKey one{};
    one[0] = 1;
    for (const EccPublicKey& key : bad) {
        EXPECT_FALSE(CECC::IsValidPublicKey(key));
        EccNumber secret{};
        // Validation runs before agreement, so each bad key fails the whole call.
        EXPECT_EQ(CECC::CalculateSharedSecret(one, key, secret), E_FAIL);
    }
    EXPECT_TRUE(Logged("CECC::CalculateSharedSecret:191 failed [-2147467259]"));
}

TEST_F(CryptoTest, SignaturesReadTheDigestLittleEndian) {
    const TestSigningKey server;
    EccNumber digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        // A digest whose bytes all differ, so reading it in the other byte order gives a different
        // number.
        digest[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    const EccSignature signature = server.Sign(digest);
    EXPECT_EQ(CECC::ValidateSign(digest, signature, server.PublicKey()), S_OK);

    EccNumber bigEndianReading{};
    std::reverse_copy(digest.begin(), digest.end(), bigEndianReading.begin());
    // The same bytes reversed must not verify, which shows the digest is read little-endian.
    EXPECT_EQ(CECC::ValidateSign(bigEndianReading, signature, server.PublicKey()), E_FAIL);

    EccSignature tampered = signature;
    // Changing a byte of the signature or using another key's public key gives E_FAIL as well.
    tampered[3] ^= 0x10;
    EXPECT_EQ(CECC::ValidateSign(digest, tampered, server.PublicKey()), E_FAIL);

    const TestSigningKey other;
    EXPECT_EQ(CECC::ValidateSign(digest, signature, other.PublicKey()), E_FAIL);
    // A bad verdict is not a failure of the check itself.
    EXPECT_TRUE(LogEntries().empty());

    EccPublicKey offCurve = server.PublicKey();
    // Byte 30 lies in y, so this key is off the curve; unlike a wrong signature, this fails the
    // check itself and is logged.
    offCurve[30] ^= 1;
    EXPECT_EQ(CECC::ValidateSign(digest, signature, offCurve), E_FAIL);
    EXPECT_TRUE(Logged("CECC::ValidateSign:241 failed [-2147467259]"));
}

TEST_F(CryptoTest, Sha256KnownAnswersAndStateReuse) {
    const struct {
        std::string input;
        std::string digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    CSHA256 sha;
    for (const auto& c : cases) {
        CSHA256::Digest digest{};
        ASSERT_TRUE(sha.Hash(c.input.data(), c.input.size(), digest));
        // The input size is streamed on failure, since printing 1000 'a's would bury the message.
        EXPECT_EQ(Hex(digest.data(), digest.size()), c.digest) << c.input.size();
    }
    // The state exists now: a second Init fails and leaves it usable.
    EXPECT_FALSE(sha.Init());
    EXPECT_TRUE(Logged("CSHA256::Init:31 failed [false]"));
    CSHA256::Digest digest{};
    // The same object hashes again after the refused Init and still gives the "abc" digest.
    ASSERT_TRUE(sha.Hash("abc", 3, digest));
    EXPECT_EQ(Hex(digest.data(), digest.size()), cases[1].digest);
}

struct Sealed {
    std::vector<uint8_t> data;
    CAESGCM::Tag tag{};
};

// Seals `data` in place: Update is called once per listed segment size and once more for whatever
// the segments leave, which may be zero bytes, then the tag is read. The segment sizes must not
// add up to more than data.size().
Sealed Encrypt(const CAESGCM::Iv& iv, const CAESGCM::Key& key, std::vector<uint8_t> data,
               const std::vector<size_t>& segments) {
    CAESGCM gcm;
    EXPECT_TRUE(gcm.Init(iv, key, true));
    size_t at = 0;
    for (const size_t size : segments) {
        EXPECT_TRUE(gcm.Update(data.data() + at, size));
        at += size;
    }
    EXPECT_TRUE(gcm.Update(data.data() + at, data.size() - at));
    // The ciphertext moves into the result together with a tag filled in by GetTag.
    Sealed out{std::move(data), {}};
    EXPECT_TRUE(gcm.GetTag(out.tag));
    return out;
}

TEST_F(CryptoTest, GcmUsesEveryIvByteAndIgnoresSegmenting) {
    CAESGCM::Key key{};
    CAESGCM::Iv iv{};
    // Key bytes 0 to 15 and IV bytes 0xA0 to 0xAF, so every byte of both differs.
    for (size_t i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(i);
        iv[i] = static_cast<uint8_t>(0xA0 + i);
    }
    std::vector<uint8_t> plain(100);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7);
    }
    const Sealed whole = Encrypt(iv, key, plain, {});
    // Encryption happens in place, so the sealed bytes must differ from the plain ones.
    EXPECT_NE(whole.data, plain);
    // Splits include single bytes, a zero-length update first and a long last remainder: {3, 3, 3,
    // 3} leaves 88 bytes for the final call.
    for (const auto& segments : std::vector<std::vector<size_t>>{{1, 15, 17}, {50}, {0, 99}, {3, 3, 3, 3}}) {
        const Sealed split = Encrypt(iv, key, plain, segments);
        EXPECT_EQ(split.data, whole.data);
        EXPECT_EQ(split.tag, whole.tag);
    }
    // Flipping any one of the 16 IV bytes must change both ciphertext and tag, so no IV byte is
    // ignored.
    for (size_t i = 0; i < iv.size(); ++i) {
        CAESGCM::Iv changed = iv;
        changed[i] ^= 0x01;
        const Sealed other = Encrypt(changed, key, plain, {});
        EXPECT_NE(other.data, whole.data) << "IV byte " << i;
        EXPECT_NE(other.tag, whole.tag) << "IV byte " << i;
    }

    // Opening: the right tag matches, any changed bit does not.
    const auto open = [&](std::vector<uint8_t> data, const CAESGCM::Tag& tag) {
        // Opening uses the same IV and key with false for decrypting; Update restores the plain
        // bytes in place and CheckTag returns a TagCheck verdict.
        CAESGCM gcm;
        EXPECT_TRUE(gcm.Init(iv, key, false));
        EXPECT_TRUE(gcm.Update(data.data(), data.size()));
        return std::make_pair(gcm.CheckTag(tag), data);
    };
    const auto [verdict, opened] = open(whole.data, whole.tag);
    EXPECT_EQ(verdict, CAESGCM::TagCheck::Match);
    EXPECT_EQ(opened, plain);
    CAESGCM::Tag badTag = whole.tag;
    // Both a flipped tag bit and a flipped data bit must give Mismatch.
    badTag[15] ^= 0x80;
    EXPECT_EQ(open(whole.data, badTag).first, CAESGCM::TagCheck::Mismatch);
    std::vector<uint8_t> badData = whole.data;
    badData[42] ^= 0x01;
    EXPECT_EQ(open(badData, whole.tag).first, CAESGCM::TagCheck::Mismatch);
}

bool FailingSource(void*, size_t) {
    // Sets errno to EIO so the log shows the source's error code as well as the false result.
    errno = EIO;
    return false;
}

TEST_F(CryptoTest, RandomSourceFailureIsLogged) {
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_TRUE(CRand::Instance().Generate(a, sizeof a));
    ASSERT_TRUE(CRand::Instance().Generate(b, sizeof b));
    // Two 64-byte draws are expected to differ.
    EXPECT_FALSE(std::equal(a, a + 64, b));

    // The failing source is removed by passing nullptr before the log entries are checked.
    CRand::SetSourceForTesting(FailingSource);
    EXPECT_FALSE(CRand::Instance().Generate(a, sizeof a));
    CRand::SetSourceForTesting(nullptr);
    // Two entries: the first carries errno from the source, the second the false result of
    // Generate.
    EXPECT_TRUE(Logged("CRand::Generate:57 failed [5]"));
    EXPECT_TRUE(Logged("CRand::Generate:58 failed [false]"));
}

} // namespace
