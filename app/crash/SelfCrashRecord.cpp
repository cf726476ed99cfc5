/*
 * Feeds the reporter a crash record that names the calling thread as crashed. The record is filled
 * from getcontext, encoded, and written whole into a pipe, and the write end is closed before
 * ReadRecord runs. The reader therefore sees the record followed by end of file.
 */
#include "app/crash/SelfCrashRecord.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int ReadSelfCrashRecord(CCrashReporter& reporter, ucontext_t& context, bool recoverable,
                        const CrashContext* crash, uint32_t flags, uintptr_t contextAddress) {
    ::getcontext(&context);
    CrashRecord record;
    record.processId = static_cast<uint32_t>(::getpid());
    record.kernelThreadId = static_cast<uint64_t>(::gettid());
    record.threadId = static_cast<uint32_t>(record.kernelThreadId);
    record.recoverable = recoverable;
    if (crash != nullptr) {
        record.context = *crash;
    }
    record.flags = flags;
    // The context lies on the caller's stack in this process, so a dump built from this record
    // reads this process's own memory.
    record.contextAddress = contextAddress != 0 ? contextAddress : reinterpret_cast<uintptr_t>(&context);
    record.signal = SIGSEGV;
    uint8_t bytes[crashrec::kRecordSize];
    EncodeCrashRecord(record, bytes);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    [[maybe_unused]] const ssize_t n = ::write(fds[1], bytes, sizeof(bytes));
    ::close(fds[1]);
    const int result = reporter.ReadRecord(fds[0], record.processId);
    ::close(fds[0]);
    return result;
}
