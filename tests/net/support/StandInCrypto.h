#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The bootstrap stand-in's own cryptography, on OpenSSL directly and on contiguous buffers, so that a
// fault in the node's wrappers is not repeated here. Numbers are 24-byte little-endian integers; a public
// key is x then y; a signature is r then s.
namespace kes::standin {

using Bytes = std::vector<uint8_t>;
using PrivateKey = std::array<uint8_t, 24>;
using PublicKey = std::array<uint8_t, 48>;
using Signature = std::array<uint8_t, 48>;
using AesKey = std::array<uint8_t, 16>;
using Digest = std::array<uint8_t, 32>;

struct KeyPair {
    PrivateKey privateKey{};
    PublicKey publicKey{};
};

bool RandomBytes(uint8_t* out, size_t count);
bool GenerateKeyPair(KeyPair& keys);
bool PublicKeyOf(const PrivateKey& privateKey, PublicKey& publicKey);
// The first 16 bytes of the x coordinate of privateKey x peer.
bool AgreeKey(const PrivateKey& privateKey, const PublicKey& peer, AesKey& key);
bool Sha256(const uint8_t* data, size_t size, Digest& digest);
// ECDSA on P-192 over the first 24 digest bytes read as a little-endian integer, as the peers check it.
bool SignDigest(const PrivateKey& privateKey, const Digest& digest, Signature& signature);
bool VerifyDigest(const PublicKey& publicKey, const Digest& digest, const Signature& signature);
// AES-128-GCM with a 16-byte IV and no additional data: IV | tag | ciphertext.
bool Seal(const AesKey& key, const uint8_t* plain, size_t size, Bytes& sealed);
bool Open(const AesKey& key, const uint8_t* sealed, size_t size, Bytes& plain);

} // namespace kes::standin
