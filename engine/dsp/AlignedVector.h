#pragma once

#include <cstdint>

// Growable vector of trivially copyable elements in 64-byte aligned storage. Growth is by exact amounts
// or by half again of the needed size, as each operation states; new elements are not initialised.
// One owner, no copies: copies are made with `assign`, moves with `swap` (or the move constructor).
// Operations report failure by returning false; nothing throws.
template <typename T> class TAlignedVector {
public:
    TAlignedVector() = default;
    ~TAlignedVector();
    TAlignedVector(const TAlignedVector&) = delete;
    TAlignedVector& operator=(const TAlignedVector&) = delete;
    TAlignedVector(TAlignedVector&& other) noexcept { swap(other); }
    TAlignedVector& operator=(TAlignedVector&& other) noexcept;

    // New block of exactly n elements holding the current contents (cut to n); size unchanged otherwise.
    bool reallocate(int64_t n);
    // Grows to exactly n when the capacity is below n.
    bool reserve(int64_t n);
    // Grows to n + n/2 when the capacity is below n, then sets the size to n.
    bool resize(int64_t n);
    // Inserts n elements from source at position (begin <= position <= end).
    bool insert(T* position, const T* source, int64_t n);
    // Replaces the contents with n elements from source; the old block is released first.
    bool assign(const T* source, int64_t n);
    void swap(TAlignedVector& other) noexcept;
    // Size 0, storage kept.
    void clear() { end_ = begin_; }

    T* data() { return begin_; }
    const T* data() const { return begin_; }
    T* begin() { return begin_; }
    T* end() { return end_; }
    const T* begin() const { return begin_; }
    const T* end() const { return end_; }
    int64_t size() const { return end_ - begin_; }
    int64_t capacity() const { return capacity_ - begin_; }
    bool empty() const { return end_ == begin_; }
    T& operator[](int64_t i) { return begin_[i]; }
    const T& operator[](int64_t i) const { return begin_[i]; }

private:
    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* capacity_ = nullptr;
};

using CAlignedVector = TAlignedVector<float>;
using CAlignedVector8s = TAlignedVector<int8_t>;
// Scratch and widened fingerprint storage of the precise score.
using CAlignedVector16s = TAlignedVector<int16_t>;
using CAlignedVector32s = TAlignedVector<int32_t>;

extern template class TAlignedVector<float>;
extern template class TAlignedVector<int8_t>;
extern template class TAlignedVector<int16_t>;
extern template class TAlignedVector<int32_t>;

namespace kes::dsp {
// 64-byte aligned block of `bytes` bytes (null on failure or for 0 bytes); release with AlignedFree.
void* AlignedAlloc(int64_t bytes);
void AlignedFree(void* block);
} // namespace kes::dsp
