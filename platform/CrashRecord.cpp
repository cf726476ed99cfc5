/*
 * Packs a CrashRecord into the fixed kRecordSize-byte pipe layout and unpacks it again, one byte
 * at a time, low byte first. Because of this, the bytes on the wire depend neither on the host's
 * byte order nor on struct padding. Encoding clears the buffer first, so any field it does not
 * write stays zero. Decoding keeps the size field as it is, and it forces each text field to end
 * in a terminator.
 */
#include "platform/CrashRecord.h"

#include <cstring>

namespace {

// Least significant byte first: 0x11223344 written at offset 0 becomes the bytes 44 33 22 11.
void Put32(uint8_t* out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Put64(uint8_t* out, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t Get32(const uint8_t* in, size_t offset) {
    uint32_t value = 0;
    // Walks from the highest byte down, shifting the value left by 8 each step, which rebuilds
    // exactly what Put32 wrote.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | in[offset + i];
    }
    return value;
}

uint64_t Get64(const uint8_t* in, size_t offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | in[offset + i];
    }
    return value;
}

// Writes all `count` units, including whatever lies past the NUL, as two bytes each, low byte
// first.
void PutText(uint8_t* out, size_t offset, const char16_t* text, int count) {
    for (int i = 0; i < count; ++i) {
        out[offset + 2 * i] = static_cast<uint8_t>(text[i]);
        out[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

void GetText(const uint8_t* in, size_t offset, char16_t* text, int count) {
    for (int i = 0; i < count; ++i) {
        text[i] = static_cast<char16_t>(in[offset + 2 * i] | (in[offset + 2 * i + 1] << 8));
    }
    // A record from outside may lack the terminator.
    text[count - 1] = 0;
}

} // namespace

void EncodeCrashRecord(const CrashRecord& record, uint8_t* out) {
    using namespace crashrec;
    // The clear keeps the handle field and the padding bytes after the recoverable byte at zero.
    std::memset(out, 0, kRecordSize);
    Put32(out, kSizeOffset, static_cast<uint32_t>(kRecordSize));
    Put32(out, kProcessIdOffset, record.processId);
    Put32(out, kThreadIdOffset, record.threadId);
    // The classic field can hold only the low 32 bits of the address; the full 64-bit value goes
    // into the tail.
    Put32(out, kPointersOffset, static_cast<uint32_t>(record.contextAddress));
    out[kRecoverableOffset] = record.recoverable ? 1 : 0;
    Put32(out, kStateOffset, static_cast<uint32_t>(record.context.state));
    PutText(out, kPathOffset, record.context.path, CrashContext::kPathChars);
    PutText(out, kDecoderOffset, record.context.decoder, CrashContext::kDecoderChars);
    Put64(out, kContextAddressOffset, record.contextAddress);
    Put64(out, kFaultAddressOffset, record.faultAddress);
    Put64(out, kKernelThreadIdOffset, record.kernelThreadId);
    Put32(out, kSignalOffset, static_cast<uint32_t>(record.signal));
    Put32(out, kSignalCodeOffset, static_cast<uint32_t>(record.signalCode));
    for (int i = 0; i < 4; ++i) {
        Put32(out, kFrameRectOffset + 4 * i, static_cast<uint32_t>(record.frameRect[i]));
    }
    // The skip-list bit comes only from `record.flags`, not from `context.addsToSkipList`, so the
    // caller must set kFlagAddsToSkipList itself.
    Put32(out, kFlagsOffset, record.flags);
}

void DecodeCrashRecord(const uint8_t* in, CrashRecord& record) {
    using namespace crashrec;
    record.size = Get32(in, kSizeOffset);
    record.processId = Get32(in, kProcessIdOffset);
    record.threadId = Get32(in, kThreadIdOffset);
    record.recoverable = in[kRecoverableOffset] != 0;
    record.context.state = static_cast<int32_t>(Get32(in, kStateOffset));
    GetText(in, kPathOffset, record.context.path, CrashContext::kPathChars);
    GetText(in, kDecoderOffset, record.context.decoder, CrashContext::kDecoderChars);
    record.contextAddress = Get64(in, kContextAddressOffset);
    record.faultAddress = Get64(in, kFaultAddressOffset);
    record.kernelThreadId = Get64(in, kKernelThreadIdOffset);
    record.signal = static_cast<int32_t>(Get32(in, kSignalOffset));
    record.signalCode = static_cast<int32_t>(Get32(in, kSignalCodeOffset));
    for (int i = 0; i < 4; ++i) {
        record.frameRect[i] = static_cast<int32_t>(Get32(in, kFrameRectOffset + 4 * i));
    }
    record.flags = Get32(in, kFlagsOffset);
    // The layout has no field of its own for addsToSkipList, so it is rebuilt from the flag bit.
    record.context.addsToSkipList = (record.flags & kFlagAddsToSkipList) != 0;
}
