#include "app/crash/CrashReporter.h"

#include "app/Config.h"
#include "app/crash/MinidumpWriter.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

uint64_t CurrentFileTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    return kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

std::string CrashDumpFileName(uint64_t fileTime) {
    char name[40];
    std::snprintf(name, sizeof(name), "crash_%08X%08X.dmp", static_cast<unsigned>(fileTime >> 32),
                  static_cast<unsigned>(fileTime & 0xFFFFFFFFu));
    return name;
}

int CCrashReporter::ReadRecord(int fd, uint32_t parentId) {
    struct stat st {};
    // A terminal is no input either: the record never comes from one, and reading would wait for typing.
    // Anything else that can be read is tried, and falls short when it holds no record.
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::isatty(fd) != 0) {
        return kReporterNoInput;
    }
    uint8_t bytes[crashrec::kRecordSize];
    const ssize_t n = kes::RetryOnInterrupt([&] { return ::read(fd, bytes, sizeof(bytes)); });
    // The sender writes the record with one write below the pipe's atomic size, so one read takes it all.
    if (n != static_cast<ssize_t>(sizeof(bytes))) {
        return kReporterShortRecord;
    }
    DecodeCrashRecord(bytes, m_record);
    if (m_record.size != crashrec::kRecordSize || m_record.processId != parentId) {
        return kReporterBadRecord;
    }
    return 0;
}

HResult CCrashReporter::WriteCrashDump(const std::string& folder) {
    std::string target = folder;
    if (target.empty()) {
        const std::string home = kes::UserDataHome();
        if (!home.empty()) {
            target = home + "/Kestrovane";
        }
    }
    if (target.empty() || !kes::CreateFolders(target)) {
        return m_status = E_FAIL;
    }
    const uint64_t fileTime = CurrentFileTime();
    std::vector<uint8_t> dump;
    const auto unixTime = static_cast<uint32_t>((fileTime - 116444736000000000ull) / 10000000ull);
    const HResult built = BuildMinidump(m_record, unixTime, dump);

    m_dumpPath = target + "/" + CrashDumpFileName(fileTime);
    // A dump holds the crashed process's memory: only the user may read it.
    kes::UniqueFd file(::open(m_dumpPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsValid()) {
        return m_status = E_CRASH_DUMP_FILE;
    }
    if (Failed(built) || kes::WriteAll(file.Get(), dump.data(), dump.size()) != 0) {
        ::unlink(m_dumpPath.c_str());
        m_dumpPath.clear();
        return m_status = E_FAIL;
    }
    m_dumpFile = std::move(file);
    return m_status = S_OK;
}

int RunCrashReporter(CrashWindowRunner showWindow) {
    CCrashReporter reporter;
    const int read = reporter.ReadRecord(STDIN_FILENO, static_cast<uint32_t>(::getppid()));
    if (read != 0) {
        return read;
    }
    reporter.WriteCrashDump();
    if (showWindow == nullptr) {
        return 0;
    }
    // The upload's server address is a setting; read it from the store the crashed copy used.
    CConfig::Init((reporter.GetRecord().flags & crashrec::kFlagPortable) != 0);
    showWindow(reporter);
    return 0;
}
