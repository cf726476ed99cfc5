/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. Each object owns one EVP context,
 * created by Init on the first Hash and freed by the destructor (EVP_MD_CTX_free accepts null).
 * HashOnce uses a temporary object.
 */
#include "net/Sha256.h"

#include "app/Logger.h"

#include <openssl/err.h>
#include <openssl/evp.h>

CSHA256::~CSHA256() {
    EVP_MD_CTX_free(m_state);
}

bool CSHA256::Init() {
    if (m_state != nullptr) {
        LogBoolFailure("CSHA256::Init", 31, false);
        return false;
    }
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    if (state == nullptr) {
        LogBoolFailure("CSHA256::Init", 35, false);
        return false;
    }
    if (EVP_DigestInit_ex(state, EVP_sha256(), nullptr) != 1) {
        // On failure m_state stays null, so the next Hash tries Init again.
        EVP_MD_CTX_free(state);
        // Empties OpenSSL's per-thread error queue so that this failure is not seen by a later
        // check on the same thread.
        ERR_clear_error();
        LogBoolFailure("CSHA256::Init", 37, false);
        return false;
    }
    m_state = state;
    return true;
}

bool CSHA256::Hash(const void* data, size_t length, Digest& digest) {
    if (m_state == nullptr && !Init()) {
        LogBoolFailure("CSHA256::Hash", 60, false);
        return false;
    }
    unsigned int size = 0;
    // The digest is initialised again on every call, so a context that was finalised, or left
    // halfway by a failed call, starts fresh. The size check makes sure exactly 32 bytes were
    // written.
    if (EVP_DigestInit_ex(m_state, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(m_state, data, length) != 1 ||
        EVP_DigestFinal_ex(m_state, digest.data(), &size) != 1 || size != digest.size()) {
        ERR_clear_error();
        LogBoolFailure("CSHA256::Hash", 65, false);
        return false;
    }
    return true;
}

bool CSHA256::HashOnce(const void* data, size_t length, Digest& digest) {
    CSHA256 sha;
    return sha.Hash(data, length, digest);
}
