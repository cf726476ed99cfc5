#pragma once

#include "net/AesGcm.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstdint>

// P-192 numbers as they travel and are stored: 24 bytes, the integer in little-endian byte order (byte 0
// least significant). A public key is x then y; a signature r then s.
using EccNumber = std::array<uint8_t, 24>;
using EccPrivateKey = EccNumber;
using EccPublicKey = std::array<uint8_t, 48>;
using EccSignature = std::array<uint8_t, 48>;

// Key pairs, key agreement and signature checks on NIST P-192. Every call works on objects of its own,
// so any thread may call at any time. Failures write one entry and return E_FAIL.
class CECC {
public:
    static HResult GenerateKeys(EccPrivateKey& privateKey, EccPublicKey& publicKey);

    // The x coordinate of privateKey x peerKey. A peer key that is not a point of the curve is refused
    // before any arithmetic: with a fixed private key, answers for chosen bad points would give it away.
    static HResult CalculateSharedSecret(const EccPrivateKey& privateKey, const EccPublicKey& peerKey,
                                         EccNumber& secret);
    // The AES key agreed with a peer: the low 128 bits of the shared x coordinate.
    static HResult DeriveAesKey(const EccPrivateKey& privateKey, const EccPublicKey& peerKey,
                                CAESGCM::Key& key);

    // ECDSA check of (r, s) over `digest` (the first 24 bytes of a SHA-256, read little-endian, as the
    // servers sign them) against `serverKey`. S_OK only for a valid signature; an invalid one returns
    // E_FAIL without an entry.
    static HResult ValidateSign(const EccNumber& digest, const EccSignature& signature,
                                const EccPublicKey& serverKey);

    // Whether `key` is a point of the curve (the point at infinity has no such form).
    static bool IsValidPublicKey(const EccPublicKey& key);
};
