#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

// AES-128-GCM with a 16-byte IV (its counter block comes through GHASH), no additional data and a 16-byte
// tag. Data is transformed in place, in segments of any length: the state carries partial blocks, so how a
// message is split does not change the result. One state per message; never shared between threads.
class CAESGCM {
public:
    using Key = std::array<uint8_t, 16>;
    using Iv = std::array<uint8_t, 16>;
    using Tag = std::array<uint8_t, 16>;

    CAESGCM() = default;
    ~CAESGCM();
    CAESGCM(const CAESGCM&) = delete;
    CAESGCM& operator=(const CAESGCM&) = delete;

    // Starts a message; the state is created on first use and reused after.
    bool Init(const Iv& iv, const Key& key, bool encrypt);
    bool Update(uint8_t* data, size_t length);
    // Encryption: the tag after the last segment.
    bool GetTag(Tag& tag);
    // Decryption: whether `tag` is the message's tag (compared in constant time). A mismatch writes no
    // entry; that is the caller's to report.
    enum class TagCheck { Match, Mismatch, Failed };
    TagCheck CheckTag(const Tag& tag);

private:
    evp_cipher_ctx_st* m_state = nullptr;
};
