#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// One SHA-256 state. Not shared between threads.
class CSHA256 {
public:
    using Digest = std::array<uint8_t, 32>;

    CSHA256() = default;
    ~CSHA256();
    CSHA256(const CSHA256&) = delete;
    CSHA256& operator=(const CSHA256&) = delete;

    // Creates the state; fails (and leaves it alone) when it exists already.
    bool Init();
    // Digest of one buffer; creates the state on first use and may be called again.
    bool Hash(const void* data, size_t length, Digest& digest);

    // A digest with a state of its own.
    static bool HashOnce(const void* data, size_t length, Digest& digest);

private:
    evp_md_ctx_st* m_state = nullptr;
};
