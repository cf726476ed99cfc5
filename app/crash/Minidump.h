#pragma once

#include <cstdint>

// Constants of the public minidump file layout that the dump writer produces and the tests read back.
namespace minidump {

inline constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
inline constexpr uint32_t kVersion = 0xA793;
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kDirectoryEntrySize = 12;

inline constexpr uint32_t kThreadListStream = 3;
inline constexpr uint32_t kModuleListStream = 4;
inline constexpr uint32_t kExceptionStream = 6;
inline constexpr uint32_t kSystemInfoStream = 7;

inline constexpr uint32_t kThreadSize = 48;
inline constexpr uint32_t kModuleSize = 108;
inline constexpr uint32_t kSystemInfoSize = 56;
inline constexpr uint32_t kExceptionStreamSize = 168;

// The x86-64 register record.
inline constexpr uint32_t kContextSize = 1232;
inline constexpr uint32_t kContextFlags = 0x0010000F; // AMD64: control, integer, segments, floating point
inline constexpr uint32_t kContextRspOffset = 152;
inline constexpr uint32_t kContextRipOffset = 248;

inline constexpr uint16_t kArchitectureAmd64 = 9;
inline constexpr uint32_t kPlatformLinux = 0x8201;

// The dump must fit the upload's limits.
inline constexpr uint32_t kMinDumpSize = 1024;
inline constexpr uint32_t kMaxDumpSize = 1024 * 1024;

} // namespace minidump
