#pragma once

#include "platform/CrashContext.h"

#include <cstddef>
#include <cstdint>

// The crash record sent through the pipe from the crashed process to the reporter, little-endian. The
// first 1148 bytes keep the classic layout; the 4-byte handle and pointer fields keep their place (zero
// here), and the values that need 64 bits follow in a tail. The size field holds the whole size.
namespace crashrec {

inline constexpr size_t kSizeOffset = 0;
inline constexpr size_t kHandleOffset = 4; // always 0: the reporter opens the process by its id
inline constexpr size_t kProcessIdOffset = 8;
inline constexpr size_t kThreadIdOffset = 12;
inline constexpr size_t kPointersOffset = 16; // low 32 bits of the signal context address
inline constexpr size_t kRecoverableOffset = 20;
inline constexpr size_t kStateOffset = 24;
inline constexpr size_t kPathOffset = 28;
inline constexpr size_t kDecoderOffset = 548;
inline constexpr size_t kClassicSize = 1148;

// The tail.
inline constexpr size_t kContextAddressOffset = 1148; // u64: ucontext_t of the signal in the crashed process
inline constexpr size_t kFaultAddressOffset = 1156;   // u64: si_addr
inline constexpr size_t kKernelThreadIdOffset = 1164; // u64
inline constexpr size_t kSignalOffset = 1172;         // i32: signal number, 0 for an escaped exception
inline constexpr size_t kSignalCodeOffset = 1176;     // i32: si_code
inline constexpr size_t kFrameRectOffset = 1180;      // i32 left, top, right, bottom of the main window
inline constexpr size_t kFlagsOffset = 1196;          // u32: kFlag* bits
inline constexpr size_t kRecordSize = 1200;

inline constexpr uint32_t kFlagAddsToSkipList = 1;
inline constexpr uint32_t kFlagPortable = 2;

} // namespace crashrec

// The decoded record, as the reporter uses it.
struct CrashRecord {
    uint32_t size = 0;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    bool recoverable = false;
    CrashContext context;
    uint64_t contextAddress = 0;
    uint64_t faultAddress = 0;
    uint64_t kernelThreadId = 0;
    int32_t signal = 0;
    int32_t signalCode = 0;
    int32_t frameRect[4] = {};
    uint32_t flags = 0;
};

// Encodes `record` into `out` (kRecordSize bytes); the size field is written as kRecordSize. Touches only
// `out`, so a signal handler may call it.
void EncodeCrashRecord(const CrashRecord& record, uint8_t* out);
// Decodes kRecordSize bytes; the size field is taken as it stands for the caller to check.
void DecodeCrashRecord(const uint8_t* in, CrashRecord& record);
