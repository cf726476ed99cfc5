#pragma once

#include "net/AesGcm.h"
#include "net/ChunkIterator.h"

// A sealed section of a chain, from the iterator to the chain's end: IV (16) | tag (16) | ciphertext.
// Both directions work in place on the chunks, segment by segment.
class CipheredIterator {
public:
    // Draws a fresh IV, encrypts the rest of the chain and stores IV and tag.
    static bool encrypt(ChunkIterator& section, const CAESGCM::Key& key);
    // Checks and opens the section; on success `section` is left at the first plaintext byte. The bytes
    // are transformed either way: after a failure the message is to be discarded.
    static bool decrypt(const CAESGCM::Key& key, ChunkIterator& section);
};
