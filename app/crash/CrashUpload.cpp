/*
 * Packs system facts into a fixed binary info block, wraps it and a minidump in a multipart form
 * body, and posts the body to the crash server. UploadCrashReport drives this path: it reads the
 * whole dump from an open descriptor and takes one file time from the supplied clock. That same
 * time makes the boundary in both the body and the content-type header, so the two always match.
 * The server address comes from the configuration and falls back to the default.
 */
#include "app/crash/CrashUpload.h"

#include "app/Config.h"
#include "app/crash/CrashReporter.h"
#include "app/crash/Minidump.h"
#include "app/http/HttpExchange.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr char kBoundaryStem[] = "79FFA09974894bd3BD314E6E41E372C2_";
constexpr char kInfoPart[] = "\r\nContent-Disposition: form-data; name=\"info\"; filename=\"info.txt\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
constexpr char kCrashPart[] = "\r\nContent-Disposition: form-data; name=\"crash\"; filename=\"crash.dmp\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n";
static_assert(sizeof(kInfoPart) - 1 == 110 && sizeof(kCrashPart) - 1 == 112);

// Little-endian, low byte first; Put32 relies on this to write its two halves.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

} // namespace

SystemFacts GatherSystemFacts() {
    SystemFacts facts;
    facts.pageSize = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    facts.processors = static_cast<uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    utsname names{};
    if (::uname(&names) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
        facts.osMajor = major;
        facts.osMinor = minor;
        facts.osBuild = build;
        facts.osText = std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    return facts;
}

std::vector<uint8_t> BuildInfoBlock(const SystemFacts& facts) {
    std::vector<uint8_t> block;
    block.reserve(kInfoBlockSize);
    Put32(block, 1);
    // The system record in its 32-bit layout.
    Put16(block, minidump::kArchitectureAmd64);
    Put16(block, 0);
    Put32(block, facts.pageSize);
    Put32(block, 0x10000);    // lowest application address
    Put32(block, 0xFFFEFFFF); // highest application address (32-bit view)
    // Affinity mask with one bit per processor: 4 processors give 0xF. At 32 or more every bit is
    // set, since shifting by 32 would be undefined.
    Put32(block, facts.processors >= 32 ? 0xFFFFFFFFu : (1u << facts.processors) - 1);
    Put32(block, facts.processors);
    Put32(block, 8664); // processor type: x86-64
    Put32(block, facts.pageSize);
    Put16(block, facts.processorLevel);
    Put16(block, facts.processorRevision);
    // The version record.
    Put32(block, 284);
    Put32(block, facts.osMajor);
    Put32(block, facts.osMinor);
    Put32(block, facts.osBuild);
    Put32(block, minidump::kPlatformLinux);
    // The version text is 128 UTF-16 units. Each of the first 127 bytes of osText becomes one unit
    // without UTF-8 decoding, and the remaining units are zero, so the last unit always terminates
    // the text.
    for (size_t i = 0; i < 128; ++i) {
        Put16(block, i < 127 && i < facts.osText.size() ? static_cast<uint8_t>(facts.osText[i]) : 0);
    }
    Put16(block, 0); // service pack
    Put16(block, 0);
    Put16(block, 0);    // suite
    block.push_back(1); // workstation
    block.push_back(0);
    return block;
}

std::string CrashUploadBoundary(uint64_t fileTime) {
    char text[64];
    // The halves are not padded, so a low half of 0x1A ends the boundary in "1A", unlike the
    // fixed-width halves of CrashDumpFileName.
    std::snprintf(text, sizeof(text), "%s%X%X", kBoundaryStem, static_cast<unsigned>(fileTime >> 32),
                  static_cast<unsigned>(fileTime & 0xFFFFFFFFu));
    return text;
}

std::string CrashUploadContentType(uint64_t fileTime) {
    return "Content-type: multipart/form-data, boundary=" + CrashUploadBoundary(fileTime);
}

std::string BuildCrashUploadBody(const std::vector<uint8_t>& info, const std::vector<uint8_t>& dump,
                                 uint64_t fileTime) {
    // Each part opens with "--" and the boundary, and the part headers begin with CRLF to end that
    // line. The closing line adds a trailing "--".
    const std::string line = "--" + CrashUploadBoundary(fileTime);
    std::string body;
    body.reserve(dump.size() + info.size() + 10240);
    body += line;
    body += kInfoPart;
    body.append(reinterpret_cast<const char*>(info.data()), info.size());
    body += "\r\n";
    body += line;
    body += kCrashPart;
    body.append(reinterpret_cast<const char*>(dump.data()), dump.size());
    body += "\r\n";
    body += line;
    body += "--\r\n";
    return body;
}

std::string CrashServerAddress() {
    const std::u16string value = CConfig::GetString(kCrashServerSetting, kDefaultCrashServer);
    // A stored empty string also falls back to the default address.
    return kes::Utf16ToUtf8(value.empty() ? kDefaultCrashServer : std::u16string_view(value));
}

std::string CrashUploadUrl(const std::string& serverBase) {
    std::string url = serverBase;
    // Example: both "a/b" and "a/b/" give "a/b/crashes/upload".
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url + "crashes/upload";
}

std::string HostOfAddress(const std::string& address) {
    const size_t scheme = address.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = address.find_first_of(":/", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

HResult UploadCrashReport(int dumpFd, const std::string& serverBase, FileTimeClock clock,
                          const SystemFacts& facts, const std::atomic<bool>* cancel) {
    struct stat st {};
    if (dumpFd < 0 || ::fstat(dumpFd, &st) != 0) {
        return E_CRASH_DUMP_FILE;
    }
    // The size is checked before allocating, so a dump that is too small or too large is refused
    // without being read.
    if (st.st_size < minidump::kMinDumpSize || st.st_size > minidump::kMaxDumpSize) {
        return E_CRASH_DUMP_SIZE;
    }
    std::vector<uint8_t> dump(static_cast<size_t>(st.st_size));
    // pread at offset 0 reads from the start whatever the descriptor's position, which sits at the
    // end just after the dump was written through it. A short read is reported as E_CRASH_CONNECT.
    if (::pread(dumpFd, dump.data(), dump.size(), 0) != static_cast<ssize_t>(dump.size())) {
        return E_CRASH_CONNECT;
    }
    const uint64_t fileTime = clock();
    const std::string body = BuildCrashUploadBody(BuildInfoBlock(facts), dump, fileTime);

    HttpRequest post;
    post.url = CrashUploadUrl(serverBase);
    post.extraHeaders = {CrashUploadContentType(fileTime)};
    post.postBody = &body;
    post.timeoutSeconds = 300;
    post.cancel = cancel;
    const HttpAnswer answer = SendHttpRequest(post);
    if (!answer.reached) {
        return E_CRASH_CONNECT;
    }
    // Any answer that reached the server with a status other than 200 is E_CRASH_SERVER.
    return answer.status == 200 ? S_OK : E_CRASH_SERVER;
}
