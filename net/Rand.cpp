/*
 * Fills buffers with random bytes from the kernel's getrandom, or from a test source while one is
 * installed for the whole process. Instance hands out one function-local object made on first use.
 * Generate reads the source once per call, so a single call never mixes the two.
 */
#include "net/Rand.h"

#include "app/Logger.h"
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace {

std::atomic<CRand::Source> g_testSource{nullptr};

// A call may return fewer bytes than asked, so the loop moves on by what arrived until nothing is
// left; a negative result gives false with getrandom's errno.
bool KernelRandom(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = kes::RetryOnInterrupt([&] { return ::getrandom(out, count, 0); });
        if (got < 0) {
            return false;
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

CRand& CRand::Instance() {
    static CRand instance;
    return instance;
}

bool CRand::Generate(void* buffer, size_t count) {
    const Source source = g_testSource.load(std::memory_order_acquire);
    // Cleared so that a source that fails without setting errno logs 0 rather than an older value.
    errno = 0;
    if (!(source != nullptr ? source(buffer, count) : KernelRandom(buffer, count))) {
        LogUnsignedFailure("CRand::Generate", 57, static_cast<uint32_t>(errno));
        LogBoolFailure("CRand::Generate", 58, false);
        return false;
    }
    return true;
}

void CRand::SetSourceForTesting(Source source) {
    // The release store pairs with the acquire load in Generate.
    g_testSource.store(source, std::memory_order_release);
}
