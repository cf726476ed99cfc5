#pragma once

#include <cstddef>

// The process-wide cryptographic random source, on the kernel's getrandom(2). Safe for concurrent use.
class CRand {
public:
    static CRand& Instance();

    // Fills `count` bytes. A failure writes its log entries and returns false.
    bool Generate(void* buffer, size_t count);

    // Test seam: `source` stands in for the kernel (returning false with errno set); null restores it.
    using Source = bool (*)(void* buffer, size_t count);
    static void SetSourceForTesting(Source source);

private:
    CRand() = default;
};
