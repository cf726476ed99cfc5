#pragma once

#include "net/Ecc.h"

#include <memory>

struct evp_pkey_st;

// A P-192 key pair that signs the way the bootstrap servers do, for tests that need server-signed data.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();

    const EccPublicKey& PublicKey() const { return m_public; }
    const EccPrivateKey& PrivateKey() const { return m_private; }
    // Signs `digest` read as a little-endian integer (the servers' reading).
    EccSignature Sign(const EccNumber& digest) const;

private:
    evp_pkey_st* m_key = nullptr;
    EccPublicKey m_public{};
    EccPrivateKey m_private{};
};
