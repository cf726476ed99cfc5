/*
 * Parses a minidump held in a string into ParsedDump. It checks the header, reads the stream
 * directory into a type-to-(size, offset) map, requires four stream types, and then reads
 * exception, thread and module details at fixed offsets. Reader copies values in host byte order.
 * It returns zero for any read that would pass the end and latches a bad flag, so parsing goes on
 * and the final Bad check reports such reads together. Each failure sets `error` and returns early
 * with ok false. ok is set only after every read.
 */
#include "support/MinidumpReader.h"

#include "app/crash/Minidump.h"

namespace {

class Reader {
public:
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
    // The sum is done in 64 bits, so an offset plus a size taken from 32-bit fields cannot wrap.
    bool Has(uint64_t at, uint64_t size) const { return at + size <= m_bytes.size(); }
    template <typename T> T Get(uint64_t at) const {
        T value{};
        if (Has(at, sizeof(T))) {
            std::memcpy(&value, m_bytes.data() + at, sizeof(T));
        } else {
            m_bad = true;
        }
        return value;
    }
    bool Bad() const { return m_bad; }

private:
    const std::string& m_bytes;
    // This is mutable so the const Get can latch a failed read.
    mutable bool m_bad = false;
};

} // namespace

ParsedDump ParseDump(const std::string& bytes) {
    ParsedDump dump;
    Reader r(bytes);
    // Only the low 16 bits of the version word are compared, and the upper bits are ignored.
    if (r.Get<uint32_t>(0) != minidump::kSignature || (r.Get<uint32_t>(4) & 0xFFFF) != minidump::kVersion) {
        dump.error = "bad header";
        return dump;
    }
    const uint32_t count = r.Get<uint32_t>(8);
    const uint32_t directory = r.Get<uint32_t>(12);
    for (uint32_t i = 0; i < count; ++i) {
        // Directory entries are 12 bytes each: type, size, offset. Entry 2, for example, starts at
        // directory + 24.
        const uint64_t entry = directory + uint64_t{i} * 12;
        const uint32_t size = r.Get<uint32_t>(entry + 4);
        const uint32_t at = r.Get<uint32_t>(entry + 8);
        if (!r.Has(at, size)) {
            dump.error = "stream out of bounds";
            return dump;
        }
        // A repeated stream type overwrites the earlier entry.
        dump.streams[r.Get<uint32_t>(entry)] = {size, at};
    }
    for (const uint32_t type : {minidump::kSystemInfoStream, minidump::kExceptionStream,
                                minidump::kThreadListStream, minidump::kModuleListStream}) {
        if (dump.streams.count(type) == 0) {
            dump.error = "stream missing: " + std::to_string(type);
            return dump;
        }
    }
    dump.architecture = r.Get<uint16_t>(dump.streams[minidump::kSystemInfoStream].second);

    const uint32_t ex = dump.streams[minidump::kExceptionStream].second;
    dump.exceptionThread = r.Get<uint32_t>(ex);
    dump.exceptionCode = r.Get<uint32_t>(ex + 8);
    dump.exceptionFlags = r.Get<uint32_t>(ex + 12);
    dump.exceptionAddress = r.Get<uint64_t>(ex + 24);
    const uint32_t contextSize = r.Get<uint32_t>(ex + 160);
    const uint32_t contextAt = r.Get<uint32_t>(ex + 164);
    // The context size must equal kContextSize exactly, and the whole context must lie inside the
    // dump.
    if (contextSize != minidump::kContextSize || !r.Has(contextAt, contextSize)) {
        dump.error = "bad exception context";
        return dump;
    }
    dump.exceptionRip = r.Get<uint64_t>(contextAt + minidump::kContextRipOffset);

    const uint32_t list = dump.streams[minidump::kThreadListStream].second;
    const uint32_t threads = r.Get<uint32_t>(list);
    for (uint32_t i = 0; i < threads; ++i) {
        const uint64_t at = list + 4 + uint64_t{i} * minidump::kThreadSize;
        ParsedDump::Thread t;
        t.id = r.Get<uint32_t>(at);
        t.stackStart = r.Get<uint64_t>(at + 24);
        t.stackSize = r.Get<uint32_t>(at + 32);
        const uint32_t stackAt = r.Get<uint32_t>(at + 36);
        const uint32_t ctxAt = r.Get<uint32_t>(at + 44);
        // A thread with stackSize 0 has no stack bytes to check, but its context must still fit
        // entirely.
        if ((t.stackSize != 0 && !r.Has(stackAt, t.stackSize)) || !r.Has(ctxAt, minidump::kContextSize)) {
            dump.error = "thread out of bounds";
            return dump;
        }
        t.rip = r.Get<uint64_t>(ctxAt + minidump::kContextRipOffset);
        t.rsp = r.Get<uint64_t>(ctxAt + minidump::kContextRspOffset);
        dump.threads.push_back(t);
    }

    const uint32_t modules = dump.streams[minidump::kModuleListStream].second;
    const uint32_t moduleCount = r.Get<uint32_t>(modules);
    for (uint32_t i = 0; i < moduleCount; ++i) {
        const uint64_t at = modules + 4 + uint64_t{i} * minidump::kModuleSize;
        const uint32_t nameAt = r.Get<uint32_t>(at + 20);
        // The length is in bytes of UTF-16, so 10 gives 5 characters. Each code unit is cut down
        // to a char, so only ASCII names come back intact.
        const uint32_t length = r.Get<uint32_t>(nameAt);
        std::string name;
        for (uint32_t c = 0; c < length / 2; ++c) {
            name += static_cast<char>(r.Get<uint16_t>(nameAt + 4 + 2 * c));
        }
        dump.modules.push_back(name);
    }
    // This catches any earlier Get that ran past the end, such as a module name read beyond the
    // dump.
    if (r.Bad()) {
        dump.error = "read past the end";
        return dump;
    }
    dump.ok = true;
    return dump;
}
