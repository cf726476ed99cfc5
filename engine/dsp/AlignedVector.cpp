/*
 * Implements TAlignedVector on top of AlignedAlloc and AlignedFree, moving elements with memcpy
 * and memmove. The methods are explicitly instantiated here for the four element types the header
 * declares extern.
 */
#include "engine/dsp/AlignedVector.h"

#include "app/Logger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

// The failure log lines keep the class names the log has always shown.

namespace kes::dsp {

void* AlignedAlloc(int64_t bytes) {
    constexpr int64_t kAlign = 64;
    // Rejects sizes whose rounding up would overflow.
    if (bytes <= 0 || bytes > std::numeric_limits<int64_t>::max() - kAlign) {
        return nullptr;
    }
    // Rounds up to a multiple of 64, as aligned_alloc requires, e.g. 100 bytes become 128.
    const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    return std::aligned_alloc(kAlign, static_cast<size_t>(rounded));
}

void AlignedFree(void* block) {
    std::free(block);
}

} // namespace kes::dsp

namespace {

template <typename T> T* AllocateElements(int64_t n) {
    // Rejects counts whose byte size would overflow.
    if (n <= 0 || n > std::numeric_limits<int64_t>::max() / static_cast<int64_t>(sizeof(T))) {
        return nullptr;
    }
    return static_cast<T*>(kes::dsp::AlignedAlloc(n * static_cast<int64_t>(sizeof(T))));
}

template <typename T> void CopyElements(T* dst, const T* src, int64_t n) {
    if (n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(T));
    }
}

} // namespace

template <typename T> TAlignedVector<T>::~TAlignedVector() {
    kes::dsp::AlignedFree(begin_);
}

// The other vector's block is moved into a temporary and swapped in, so the old block is freed
// when the temporary dies. A self-move changes nothing.
template <typename T> TAlignedVector<T>& TAlignedVector<T>::operator=(TAlignedVector&& other) noexcept {
    if (this != &other) {
        TAlignedVector moved(std::move(other));
        swap(moved);
    }
    return *this;
}

// On allocation failure the old block and size stay as they were. A smaller n cuts the contents to
// n elements, and n of 0 frees everything.
template <typename T> bool TAlignedVector<T>::reallocate(int64_t n) {
    if (n < 0) {
        return false;
    }
    const int64_t kept = std::min(size(), n);
    if (n == 0) {
        kes::dsp::AlignedFree(begin_);
        begin_ = end_ = capacity_ = nullptr;
        return true;
    }
    T* block = AllocateElements<T>(n);
    if (block == nullptr) {
        return false;
    }
    CopyElements(block, begin_, kept);
    kes::dsp::AlignedFree(begin_);
    begin_ = block;
    end_ = block + kept;
    capacity_ = block + n;
    return true;
}

template <typename T> bool TAlignedVector<T>::reserve(int64_t n) {
    // Never shrinks; a capacity already at n or above succeeds without allocating.
    return capacity() >= n || reallocate(n);
}

template <typename T> bool TAlignedVector<T>::resize(int64_t n) {
    if (n < 0) {
        return false;
    }
    // Growth example: a resize to 10 from a smaller capacity allocates 15. Shrinking keeps the
    // capacity, and newly exposed elements are not initialised.
    if (capacity() < n && !reallocate(n + n / 2)) {
        return false;
    }
    end_ = begin_ + n;
    return true;
}

template <typename T> bool TAlignedVector<T>::insert(T* position, const T* source, int64_t n) {
    if (position < begin_ || position > end_ || n < 0 || (source == nullptr && n != 0)) {
        LogBoolFailure("CIppsVector::insert", 235, false);
        return false;
    }
    if (n == 0) {
        return true;
    }
    const int64_t at = position - begin_;
    const int64_t count = size();
    // Enough spare room: the tail is shifted with memmove, since source and destination overlap.
    if (capacity_ - end_ >= n) {
        std::memmove(position + n, position, static_cast<size_t>(end_ - position) * sizeof(T));
        CopyElements(position, source, n);
        end_ += n;
        return true;
    }
    // Half again of the new size, e.g. 10 elements plus 4 inserted give room for 21.
    const int64_t grown = (count + n) + (count + n) / 2;
    T* block = AllocateElements<T>(grown);
    if (block == nullptr) {
        LogBoolFailure("CIppsVector::insert", 244, false);
        return false;
    }
    // Copies the front, the inserted run, then the old tail after it.
    CopyElements(block, begin_, at);
    CopyElements(block + at, source, n);
    CopyElements(block + at + n, begin_ + at, count - at);
    kes::dsp::AlignedFree(begin_);
    begin_ = block;
    end_ = block + count + n;
    capacity_ = block + grown;
    return true;
}

template <typename T> bool TAlignedVector<T>::assign(const T* source, int64_t n) {
    // Only float rejects a negative n; for the other types it falls through and leaves the vector
    // empty, returning true.
    constexpr bool kFloat = std::is_same_v<T, float>;
    if constexpr (kFloat) {
        if (n < 0) {
            return false;
        }
    }
    if (source == nullptr && n > 0) {
        return false;
    }
    // Because the old block goes first, a failed allocation below leaves the vector empty, not
    // unchanged.
    kes::dsp::AlignedFree(begin_);
    begin_ = end_ = capacity_ = nullptr;
    if (n <= 0) {
        return true;
    }
    const int64_t grown = n + n / 2;
    T* block = AllocateElements<T>(grown);
    if (block == nullptr) {
        if constexpr (kFloat) {
            // Only float and int8_t failures are logged; int16_t and int32_t fail silently.
            LogBoolFailure("CIppsVector::assign", 220, false);
        } else if constexpr (std::is_same_v<T, int8_t>) {
            LogBoolFailure("CIppsVector8s::assign", 130, false);
        }
        return false;
    }
    CopyElements(block, source, n);
    begin_ = block;
    end_ = block + n;
    capacity_ = block + grown;
    return true;
}

template <typename T> void TAlignedVector<T>::swap(TAlignedVector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacity_, other.capacity_);
}

template class TAlignedVector<float>;
template class TAlignedVector<int8_t>;
template class TAlignedVector<int16_t>;
template class TAlignedVector<int32_t>;
