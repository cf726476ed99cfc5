// Placeholder logger: appends whole entries with write(2). Replaced by the windowed writer.
#include "app/Logger.h"

#include "platform/Folders.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::mutex g_lock;
std::string g_folder;
std::string g_entry;
} // namespace

CLogger& CLogger::BeginEntry() {
    static CLogger logger;
    g_lock.lock();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char header[64];
    std::snprintf(header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d\t\t%u\t", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(::syscall(SYS_gettid)));
    g_entry = header;
    return logger;
}

void CLogger::Write(std::string_view text) {
    for (char c : text) {
        g_entry.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
    }
}

void CLogger::WriteWide(std::u16string_view text) { Write(kes::Utf16ToUtf8(text)); }

void CLogger::EndEntry() {
    g_entry += "\r\n";
    std::string folder = g_folder.empty() ? kes::ProgramFolder() + "/" : g_folder;
    folder += "logs";
    kes::CreateFolders(folder);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char name[32];
    std::snprintf(name, sizeof name, "/%04d-%02d-%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, g_entry.data(), g_entry.size());
        ::close(fd);
    }
    g_lock.unlock();
}

void CLogger::SetFolder(std::u16string_view folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_folder = kes::Utf16ToUtf8(folder);
    if (g_folder.empty() || g_folder.back() != '/') {
        g_folder.push_back('/');
    }
}

void LogText(std::string_view text) {
    CLogger& log = CLogger::BeginEntry();
    log.Write(text);
    log.EndEntry();
}

void LogFailure(const char* operation, int site, int32_t code) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%i failed [%i]", site, code);
    CLogger& log = CLogger::BeginEntry();
    log.Write(operation ? operation : "UNKNOWN");
    log.Write(buffer);
    log.EndEntry();
}

void LogUnsignedFailure(const char* operation, int site, uint32_t code) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%i failed [%u]", site, code);
    CLogger& log = CLogger::BeginEntry();
    log.Write(operation ? operation : "UNKNOWN");
    log.Write(buffer);
    log.EndEntry();
}

void LogBoolFailure(const char* operation, int site, bool value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%i failed [%s]", site, value ? "true" : "false");
    CLogger& log = CLogger::BeginEntry();
    log.Write(operation ? operation : "UNKNOWN");
    log.Write(buffer);
    log.EndEntry();
}

CLogger& LogSystemError(int error) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "System error [%u]: ", static_cast<unsigned>(error));
    CLogger& log = CLogger::BeginEntry();
    log.Write(buffer);
    log.Write(std::strerror(error));
    log.EndEntry();
    return CLogger::BeginEntry();
}

CLogger& LogNetworkError(int error) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Network error [%u]: ", static_cast<unsigned>(error));
    CLogger& log = CLogger::BeginEntry();
    log.Write(buffer);
    log.Write(std::strerror(error));
    log.EndEntry();
    return CLogger::BeginEntry();
}
