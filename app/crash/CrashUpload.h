#pragma once

#include "platform/ResultCodes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The crash report upload: an HTTP/1.0 multipart POST of an information block and the dump file to
// "crashes/upload" under the server's base address.

// The setting holding the server's base address, and its default. HTTPS by default because a dump can
// hold key material; a plain HTTP address set by the user is used as given.
inline constexpr std::string_view kCrashServerSetting = "CrashReportServer";
inline constexpr std::u16string_view kDefaultCrashServer = u"https://www.kestrovane.com/";

// What the information block tells about the machine.
struct SystemFacts {
    uint32_t pageSize = 4096;
    uint32_t processors = 1;
    uint16_t processorLevel = 0;
    uint16_t processorRevision = 0;
    uint32_t osMajor = 0;
    uint32_t osMinor = 0;
    uint32_t osBuild = 0;
    std::string osText; // at most 127 characters are kept
};

SystemFacts GatherSystemFacts();

// 324 bytes: u32 1, the 36-byte system record, the 284-byte version record.
inline constexpr size_t kInfoBlockSize = 324;
std::vector<uint8_t> BuildInfoBlock(const SystemFacts& facts);

// "79FFA09974894bd3BD314E6E41E372C2_" and the file time's high and low halves in hexadecimal.
std::string CrashUploadBoundary(uint64_t fileTime);
// "Content-type: multipart/form-data, boundary=..."
std::string CrashUploadContentType(uint64_t fileTime);
std::string BuildCrashUploadBody(const std::vector<uint8_t>& info, const std::vector<uint8_t>& dump,
                                 uint64_t fileTime);

// The configured base address (default above), and the upload address under it.
std::string CrashServerAddress();
std::string CrashUploadUrl(const std::string& serverBase);
// The host of an address, for the window's link; the address itself when it has no scheme.
std::string HostOfAddress(const std::string& address);

using FileTimeClock = uint64_t (*)();

// Sends the dump at `dumpFd` (read from its start). Blocking; runs on the upload thread. Returns S_OK
// (answered 200), E_CRASH_DUMP_FILE (no dump), E_CRASH_DUMP_SIZE (outside 1 KB .. 1 MB), E_CRASH_CONNECT
// (no connection, the dump cannot be read, the request failed or was cancelled) or E_CRASH_SERVER (another
// status). Setting `cancel` from another thread ends a running transfer soon.
HResult UploadCrashReport(int dumpFd, const std::string& serverBase, FileTimeClock clock,
                          const SystemFacts& facts, const std::atomic<bool>* cancel = nullptr);
