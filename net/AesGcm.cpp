/*
 * Wraps an OpenSSL cipher context for AES-128-GCM. Init comes first; Update then runs any number
 * of times in place, and a message ends with GetTag when encrypting or CheckTag when decrypting.
 * Each library failure clears the OpenSSL error queue before logging.
 */
#include "net/AesGcm.h"

#include "app/Logger.h"

#include <climits>
#include <openssl/err.h>
#include <openssl/evp.h>

CAESGCM::~CAESGCM() {
    EVP_CIPHER_CTX_free(m_state);
}

bool CAESGCM::Init(const Iv& iv, const Key& key, bool encrypt) {
    if (m_state == nullptr) {
        m_state = EVP_CIPHER_CTX_new();
        if (m_state == nullptr) {
            LogBoolFailure("CAESGCM::Init", 36, false);
            return false;
        }
    }
    const int direction = encrypt ? 1 : 0;
    // The IV length must be set before the key and IV are loaded; GCM's default is 12 bytes.
    if (EVP_CipherInit_ex(m_state, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, direction) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_state, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1) {
        ERR_clear_error();
        LogBoolFailure("CAESGCM::Init", 39, false);
        return false;
    }
    // With no cipher given, this second call keeps the cipher and IV length just set and loads key
    // and IV.
    if (EVP_CipherInit_ex(m_state, nullptr, nullptr, key.data(), iv.data(), direction) != 1) {
        ERR_clear_error();
        LogBoolFailure("CAESGCM::Init", 40, false);
        return false;
    }
    return true;
}

bool CAESGCM::Update(uint8_t* data, size_t length) {
    // EVP_CipherUpdate takes an int length, so longer segments are refused instead of being cut.
    if (m_state == nullptr || length > INT_MAX) {
        LogBoolFailure("CAESGCM::Update", 50, false);
        return false;
    }
    int written = 0;
    // GCM is a stream mode, so each call must give back exactly as many bytes as it took; a zero
    // length skips the library call.
    if (length > 0 && (EVP_CipherUpdate(m_state, data, &written, data, static_cast<int>(length)) != 1 ||
                       static_cast<size_t>(written) != length)) {
        ERR_clear_error();
        LogBoolFailure("CAESGCM::Update", 52, false);
        return false;
    }
    return true;
}

bool CAESGCM::GetTag(Tag& tag) {
    int rest = 0;
    // GCM's final step emits no bytes; the buffer only gives the call somewhere to write.
    uint8_t none[16];
    if (m_state == nullptr || EVP_EncryptFinal_ex(m_state, none, &rest) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_state, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        ERR_clear_error();
        LogBoolFailure("CAESGCM::Finish", 63, false);
        return false;
    }
    return true;
}

CAESGCM::TagCheck CAESGCM::CheckTag(const Tag& tag) {
    // The set-tag control takes a non-const pointer, so a local copy is handed over.
    Tag copy = tag;
    if (m_state == nullptr ||
        EVP_CIPHER_CTX_ctrl(m_state, EVP_CTRL_GCM_SET_TAG, static_cast<int>(copy.size()), copy.data()) != 1) {
        ERR_clear_error();
        LogBoolFailure("CAESGCM::Finish", 63, false);
        return TagCheck::Failed;
    }
    int rest = 0;
    uint8_t none[16];
    // A failing final step here means the computed tag differs from the one set; it is reported as
    // Mismatch without a log entry.
    if (EVP_DecryptFinal_ex(m_state, none, &rest) != 1) {
        ERR_clear_error();
        return TagCheck::Mismatch;
    }
    return TagCheck::Match;
}
