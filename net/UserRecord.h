#pragma once

#include "net/AesGcm.h"
#include "net/Ecc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// User ids of the peer network: 0 names nobody (a sender without an identity, or one the receiver does
// not know yet), 1 the bootstrap servers, 2..999 are refused everywhere, users start at 1000.
inline constexpr uint32_t kNoUserId = 0;
inline constexpr uint32_t kServerUserId = 1;
inline constexpr uint32_t kFirstUserId = 1000;
constexpr bool IsReservedUserId(uint32_t id) {
    return id > kServerUserId && id < kFirstUserId;
}

// P-192 sizes: numbers are 24 little-endian bytes, points and signatures two of them.
inline constexpr size_t kPrivateKeySize = 24;
inline constexpr size_t kPublicKeySize = 48;
inline constexpr size_t kSignatureSize = 48;
inline constexpr size_t kAesKeySize = 16;

static_assert(sizeof(EccPrivateKey) == kPrivateKeySize && sizeof(EccPublicKey) == kPublicKeySize);
static_assert(sizeof(EccSignature) == kSignatureSize && sizeof(CAESGCM::Key) == kAesKeySize);

// The wire form of a user record is 116 bytes; the server's signature covers the first 68.
inline constexpr size_t kUserRecordSize = 116;
inline constexpr size_t kUserRecordSignedSize = 68;
inline constexpr uint8_t kUserRecordFormat = 1;
// Flag bit: the user accepts connections at its address and port.
inline constexpr uint8_t kUserReachable = 0x01;

// A server-signed user record in memory, plus the AES key agreed with that user (never on the wire).
struct UserRecord {
    uint32_t id = 0;
    // IPv4 address as on the wire: address[0] is the first number of the dotted form.
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;
    uint8_t flags = 0;
    // The server's float, kept as its bits: it is signed and must go back out unchanged.
    uint32_t valueBits = 0;
    // Server clock, seconds since 1970.
    int32_t expiry = 0;
    EccPublicKey publicKey{};
    EccSignature signature{};
    CAESGCM::Key aesKey{};

    bool IsReachable() const { return (flags & kUserReachable) != 0; }
    float Value() const {
        float value;
        std::memcpy(&value, &valueBits, sizeof value);
        return value;
    }
};

// Writes the 116-byte wire form; the AES key is not part of it.
void EncodeUserRecord(const UserRecord& record, uint8_t (&wire)[kUserRecordSize]);
// Reads the wire form; false when the format byte is not 1. The AES key is left zero.
bool DecodeUserRecord(const uint8_t (&wire)[kUserRecordSize], UserRecord& record);
