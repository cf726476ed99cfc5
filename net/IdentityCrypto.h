#pragma once

#include "net/UserRecord.h"
#include "platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>

// The few key operations the peer directory needs, each on state of its own, so any thread may call them.
namespace kes::identity {

inline constexpr size_t kDigestSize = 32;
using Digest = std::array<uint8_t, kDigestSize>;

bool Sha256(const void* data, size_t size, Digest& digest);
// Fills `size` bytes from the system's cryptographic random source.
bool RandomBytes(void* buffer, size_t size);
// A new P-192 key pair.
HResult GenerateKeyPair(PrivateKey& privateKey, PublicKey& publicKey);
// The AES key shared with the owner of `peer`: the low 16 bytes of the agreed x coordinate.
HResult AgreeAesKey(const PrivateKey& own, const PublicKey& peer, AesKey& key);
// S_OK when `signature` is the servers' signature over `digest` (its first 24 bytes read as a
// little-endian number).
HResult VerifyServerSignature(const Digest& digest, const Signature& signature);
// The servers' signing key.
PublicKey ServerKey();

} // namespace kes::identity
