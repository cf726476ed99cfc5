/*
 * Turns a crashed process, named by a crash record, into a minidump byte image. BuildMinidump
 * reads the crashed thread's signal context and the process's memory maps. It then stops each
 * other thread in turn through ptrace to take its registers, and reads the top of every stack with
 * process_vm_readv, spending a byte budget so the result stays under the upload limit. Writer
 * appends fields in host byte order and hands back offsets. The header and a four-entry directory
 * come first, and each entry is patched as its stream (system information, threads, exception,
 * modules) is written.
 */
#include "app/crash/MinidumpWriter.h"

#include "app/crash/Minidump.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Each stack window starts kRedZone bytes below the stack pointer, because x86-64 code may keep
// data in the 128 bytes under rsp; the crashed thread gets 64 KiB from there, the others 16 KiB.
constexpr size_t kCrashedStackBytes = 64 * 1024;
constexpr size_t kOtherStackBytes = 16 * 1024;
constexpr size_t kRedZone = 128;
// Threads past 256 in directory order are never looked at, and modules past 400 are cut from the
// list.
constexpr size_t kMaxThreads = 256;
constexpr size_t kMaxModules = 400;
// Headroom kept for the module list while stacks are added.
constexpr size_t kModuleReserve = 128 * 1024;

// One form for both register sources, the crashed thread's signal context and ptrace for the
// others; fx is the 512-byte FXSAVE image and stays zero when it could not be read.
struct Registers {
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r[8] = {}; // r8..r15
    uint64_t rip = 0, eflags = 0;
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
    uint32_t mxcsr = 0;
    uint8_t fx[512] = {};
    bool hasFx = false;
};

// stackStart is the address of stack[0]; when no stack could be read, stack is empty and
// stackStart stays 0.
struct Thread {
    pid_t tid = 0;
    Registers regs;
    uint64_t stackStart = 0;
    std::vector<uint8_t> stack;
};

// One line of /proc/<pid>/maps; path stays empty for anonymous mappings.
struct Mapping {
    uint64_t start = 0, end = 0, offset = 0;
    bool readable = false, executable = false;
    std::string path;
};

// Builds the dump in one vector. Callers keep offsets and never pointers, because any append may
// move the data.
class Writer {
public:
    uint32_t Offset() const { return static_cast<uint32_t>(m_data.size()); }
    void U8(uint8_t v) { m_data.push_back(v); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_data.insert(m_data.end(), b, b + n);
    }
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    // Pads with zeros to the next multiple of a: at size 30 with a = 16 it adds (16 - 14) % 16 = 2
    // bytes, and at size 32 it adds (16 - 0) % 16 = 0.
    void Align(size_t a) { Zeros((a - m_data.size() % a) % a); }
    void Patch32(uint32_t at, uint32_t v) { std::memcpy(m_data.data() + at, &v, 4); }
    // A length-prefixed UTF-16 string; returns its offset.
    uint32_t String(const std::string& text) {
        Align(4);
        const uint32_t at = Offset();
        U32(static_cast<uint32_t>(text.size() * 2));
        for (const char c : text) {
            U16(static_cast<uint8_t>(c)); // paths are stored byte for byte
        }
        U16(0);
        return at;
    }
    std::vector<uint8_t>& Data() { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// Only a read of every requested byte counts; a partial read is a failure.
bool ReadRemote(pid_t pid, uint64_t address, void* buffer, size_t size) {
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::string ReadProcFile(const std::string& path) {
    // What could be read is used, also when a read fails halfway.
    std::string text;
    kes::ReadWholeFile(path, text);
    return text;
}

std::vector<Mapping> ReadMaps(pid_t pid) {
    std::vector<Mapping> maps;
    const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/maps");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        Mapping m;
        char perms[5] = {};
        unsigned long long start = 0, stop = 0, offset = 0;
        int pathAt = 0;
        // Lines whose first four fields do not parse are skipped. %n stores where the path begins,
        // after the blanks that follow the inode, and adds nothing to the return count; when
        // scanning stops before it, pathAt stays 0 and the path stays empty.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %*s %*s %n", &start, &stop, perms, &offset,
                        &pathAt) < 4) {
            continue;
        }
        m.start = start;
        m.end = stop;
        m.offset = offset;
        m.readable = perms[0] == 'r';
        m.executable = perms[2] == 'x';
        if (pathAt > 0 && static_cast<size_t>(pathAt) < line.size()) {
            m.path = line.substr(static_cast<size_t>(pathAt));
        }
        maps.push_back(std::move(m));
    }
    return maps;
}

// The signal context carries no ds or es, so they stay 0. REG_CSGSFS packs cs, gs, fs and ss in
// 16-bit parts, lowest first.
void FromSignalContext(const ucontext_t& uc, Registers& regs) {
    const greg_t* g = uc.uc_mcontext.gregs;
    regs.rax = static_cast<uint64_t>(g[REG_RAX]);
    regs.rbx = static_cast<uint64_t>(g[REG_RBX]);
    regs.rcx = static_cast<uint64_t>(g[REG_RCX]);
    regs.rdx = static_cast<uint64_t>(g[REG_RDX]);
    regs.rsi = static_cast<uint64_t>(g[REG_RSI]);
    regs.rdi = static_cast<uint64_t>(g[REG_RDI]);
    regs.rbp = static_cast<uint64_t>(g[REG_RBP]);
    regs.rsp = static_cast<uint64_t>(g[REG_RSP]);
    const int high[8] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 8; ++i) {
        regs.r[i] = static_cast<uint64_t>(g[high[i]]);
    }
    regs.rip = static_cast<uint64_t>(g[REG_RIP]);
    regs.eflags = static_cast<uint64_t>(g[REG_EFL]);
    const auto csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    regs.cs = static_cast<uint16_t>(csgsfs);
    regs.gs = static_cast<uint16_t>(csgsfs >> 16);
    regs.fs = static_cast<uint16_t>(csgsfs >> 32);
    regs.ss = static_cast<uint16_t>(csgsfs >> 48);
}

void FromPtrace(const user_regs_struct& u, const user_fpregs_struct* fp, Registers& regs) {
    regs.rax = u.rax;
    regs.rbx = u.rbx;
    regs.rcx = u.rcx;
    regs.rdx = u.rdx;
    regs.rsi = u.rsi;
    regs.rdi = u.rdi;
    regs.rbp = u.rbp;
    regs.rsp = u.rsp;
    const unsigned long long high[8] = {u.r8, u.r9, u.r10, u.r11, u.r12, u.r13, u.r14, u.r15};
    for (int i = 0; i < 8; ++i) {
        regs.r[i] = high[i];
    }
    regs.rip = u.rip;
    regs.eflags = u.eflags;
    regs.cs = static_cast<uint16_t>(u.cs);
    regs.ds = static_cast<uint16_t>(u.ds);
    regs.es = static_cast<uint16_t>(u.es);
    regs.fs = static_cast<uint16_t>(u.fs);
    regs.gs = static_cast<uint16_t>(u.gs);
    regs.ss = static_cast<uint16_t>(u.ss);
    if (fp != nullptr) {
        static_assert(sizeof(user_fpregs_struct) == 512);
        std::memcpy(regs.fx, fp, 512);
        regs.mxcsr = fp->mxcsr;
        regs.hasFx = true;
    }
}

// Writes the 1232-byte AMD64 register record in its own field order. The integer registers run
// rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, and 120 bytes precede rax, which puts rsp at 152 and rip
// at 248 as kContextRspOffset and kContextRipOffset state.
void WriteContext(Writer& w, const Registers& r) {
    w.Zeros(6 * 8); // home addresses
    w.U32(minidump::kContextFlags);
    w.U32(r.mxcsr);
    w.U16(r.cs);
    w.U16(r.ds);
    w.U16(r.es);
    w.U16(r.fs);
    w.U16(r.gs);
    w.U16(r.ss);
    w.U32(static_cast<uint32_t>(r.eflags));
    w.Zeros(6 * 8); // debug registers
    for (const uint64_t v : {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi}) {
        w.U64(v);
    }
    for (const uint64_t v : r.r) {
        w.U64(v);
    }
    w.U64(r.rip);
    w.Bytes(r.fx, sizeof(r.fx)); // fxsave image
    w.Zeros(26 * 16 + 6 * 8);    // vector registers, vector and debug control
}

// Reads the top of a stack: from just below `sp` up to `limit` bytes, cut to the readable mapping.
void ReadStack(pid_t pid, const std::vector<Mapping>& maps, uint64_t sp, size_t limit, Thread& thread) {
    // Example: with sp = 0x7ffc1000 the window starts at 0x7ffc0f80, 16-byte aligned, and a 64 KiB
    // limit reaches to 0x7ffd0f80 unless the mapping ends first.
    const uint64_t from = (sp - kRedZone) & ~uint64_t{15};
    for (const Mapping& m : maps) {
        // Maps are listed in address order, so the first match is the lowest readable mapping that
        // overlaps the window. A window that spans two mappings is cut at the end of the first
        // one.
        if (!m.readable || m.end <= from || m.start >= from + limit) {
            continue;
        }
        const uint64_t start = std::max(from, m.start);
        const uint64_t stop = std::min<uint64_t>(from + limit, m.end);
        thread.stack.resize(static_cast<size_t>(stop - start));
        if (ReadRemote(pid, start, thread.stack.data(), thread.stack.size())) {
            thread.stackStart = start;
        } else {
            thread.stack.clear();
        }
        return;
    }
}

// Stops the thread, takes its registers and lets it go again.
bool ReadThreadRegisters(pid_t tid, Registers& regs) {
    // SEIZE attaches without stopping the thread, and INTERRUPT then stops it. waitpid needs
    // __WALL to report a thread that is not the process leader. Every path after a successful
    // attach reaches the detach, which lets the thread run again.
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
        return false;
    }
    bool ok = false;
    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) {
        int status = 0;
        const pid_t waited = kes::RetryOnInterrupt([&] { return ::waitpid(tid, &status, __WALL); });
        if (waited == tid && WIFSTOPPED(status)) {
            user_regs_struct u{};
            user_fpregs_struct fp{};
            if (::ptrace(PTRACE_GETREGS, tid, nullptr, &u) == 0) {
                const bool hasFp = ::ptrace(PTRACE_GETFPREGS, tid, nullptr, &fp) == 0;
                FromPtrace(u, hasFp ? &fp : nullptr, regs);
                ok = true;
            }
        }
    }
    ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return ok;
}

std::vector<pid_t> ListThreads(pid_t pid) {
    std::vector<pid_t> tids;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return tids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // "." and ".." parse as 0 and are skipped. The cap is applied in readdir order, before the
        // sort.
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid > 0 && tids.size() < kMaxThreads) {
            tids.push_back(static_cast<pid_t>(tid));
        }
    }
    ::closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

void WriteSystemInfo(Writer& w, uint32_t& location, uint32_t& size) {
    utsname names{};
    ::uname(&names);
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "6.5.0-14-generic" gives 6, 5 and 0, because scanning stops at the dash;
    // any missing part stays 0.
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint32_t vendor[3] = {};
    // Leaf 0 holds the vendor string in ebx, edx, ecx, so it is stored in that order to read left
    // to right.
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
        vendor[0] = ebx;
        vendor[1] = edx;
        vendor[2] = ecx;
    }
    uint32_t version = 0, features = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        version = eax;
        features = edx;
    }
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::string csd =
        std::string(names.sysname) + " " + names.release + " " + names.version + " " + names.machine;
    // The version string goes first, so the record that follows can hold its offset.
    const uint32_t csdAt = w.String(csd);

    w.Align(8);
    location = w.Offset();
    w.U16(minidump::kArchitectureAmd64);
    w.U16(static_cast<uint16_t>((version >> 8) & 0xF)); // family
    // Level is the base family, and revision packs model and stepping: version 0x000906EA gives
    // level 6 and revision 0x0E0A.
    w.U16(static_cast<uint16_t>(((version >> 4) & 0xF) << 8 | (version & 0xF)));
    // The field is one byte: a failed sysconf (-1) becomes 1, and counts over 255 become 255.
    w.U8(static_cast<uint8_t>(std::clamp<long>(cpus, 1, 255)));
    w.U8(1); // workstation
    w.U32(major);
    w.U32(minor);
    w.U32(build);
    w.U32(minidump::kPlatformLinux);
    w.U32(csdAt);
    w.U16(0);
    w.U16(0);
    w.U32(vendor[0]);
    w.U32(vendor[1]);
    w.U32(vendor[2]);
    w.U32(version);
    w.U32(features);
    w.U32(0);
    size = minidump::kSystemInfoSize;
}

} // namespace

// The first E_FAIL cases come before anything is written: a zero pid or thread id, a zero context
// address, or an unreadable context.
HResult BuildMinidump(const CrashRecord& record, uint32_t timeStamp, std::vector<uint8_t>& dump) {
    const auto pid = static_cast<pid_t>(record.processId);
    const auto crashedTid = static_cast<pid_t>(record.kernelThreadId);
    if (pid <= 0 || crashedTid <= 0 || record.contextAddress == 0) {
        return E_FAIL;
    }
    ucontext_t uc{};
    // The ucontext lives in the crashed process, and its fpregs pointer is also an address there.
    // The FXSAVE image is therefore read separately, and mxcsr is taken from its byte 24.
    if (!ReadRemote(pid, record.contextAddress, &uc, sizeof(uc))) {
        return E_FAIL;
    }
    Registers crashedRegs;
    FromSignalContext(uc, crashedRegs);
    if (uc.uc_mcontext.fpregs != nullptr && ReadRemote(pid, reinterpret_cast<uint64_t>(uc.uc_mcontext.fpregs),
                                                       crashedRegs.fx, sizeof(crashedRegs.fx))) {
        std::memcpy(&crashedRegs.mxcsr, crashedRegs.fx + 24, 4);
        crashedRegs.hasFx = true;
    }

    const std::vector<Mapping> maps = ReadMaps(pid);
    std::vector<Thread> threads;
    Thread crashed;
    crashed.tid = crashedTid;
    crashed.regs = crashedRegs;
    ReadStack(pid, maps, crashedRegs.rsp, kCrashedStackBytes, crashed);
    // The crashed thread is always threads[0]; the exception stream below points at contextAt[0].
    threads.push_back(std::move(crashed));
    size_t stackBytes = threads.front().stack.size();
    // 1048576 - 131072 - 65536 = 851968 bytes for stacks and thread records together.
    const size_t stackBudget = minidump::kMaxDumpSize - kModuleReserve - 64 * 1024;
    for (const pid_t tid : ListThreads(pid)) {
        if (tid == crashedTid) {
            continue;
        }
        Thread thread;
        thread.tid = tid;
        if (!ReadThreadRegisters(tid, thread.regs)) {
            continue;
        }
        const size_t perThread = minidump::kThreadSize + minidump::kContextSize;
        // Each further thread costs 1280 bytes of record and context. Its 16 KiB stack is read
        // only while that still fits; otherwise the thread is kept without a stack.
        if (stackBytes + kOtherStackBytes + perThread <= stackBudget) {
            ReadStack(pid, maps, thread.regs.rsp, kOtherStackBytes, thread);
        }
        stackBytes += thread.stack.size() + perThread;
        // A thread that passes the budget even without a stack is dropped, and no further threads
        // are read.
        if (stackBytes > stackBudget) {
            break;
        }
        threads.push_back(std::move(thread));
    }

    Writer w;
    constexpr uint32_t kStreams = 4;
    // The 32-byte header names the directory at offset 32, right behind it; the 48 zero bytes are
    // filled in by setStream.
    w.U32(minidump::kSignature);
    w.U32(minidump::kVersion);
    w.U32(kStreams);
    w.U32(minidump::kHeaderSize);
    w.U32(0);
    w.U32(timeStamp);
    w.U64(0); // MiniDumpNormal
    const uint32_t directory = w.Offset();
    w.Zeros(kStreams * minidump::kDirectoryEntrySize);
    // Patching goes by offset, because the vector may have moved since the directory was reserved.
    auto setStream = [&w, directory](uint32_t index, uint32_t type, uint32_t size, uint32_t at) {
        const uint32_t entry = directory + index * minidump::kDirectoryEntrySize;
        w.Patch32(entry, type);
        w.Patch32(entry + 4, size);
        w.Patch32(entry + 8, at);
    };

    uint32_t sysAt = 0, sysSize = 0;
    WriteSystemInfo(w, sysAt, sysSize);
    setStream(0, minidump::kSystemInfoStream, sysSize, sysAt);

    // Thread contexts and stacks first, then the list that points at them.
    std::vector<uint32_t> contextAt(threads.size()), stackAt(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) {
        w.Align(16);
        contextAt[i] = w.Offset();
        WriteContext(w, threads[i].regs);
        w.Align(16);
        stackAt[i] = w.Offset();
        w.Bytes(threads[i].stack.data(), threads[i].stack.size());
    }
    w.Align(8);
    const uint32_t listAt = w.Offset();
    w.U32(static_cast<uint32_t>(threads.size()));
    for (size_t i = 0; i < threads.size(); ++i) {
        w.U32(static_cast<uint32_t>(threads[i].tid));
        w.U32(0); // suspend count
        w.U32(0); // priority class
        w.U32(0); // priority
        w.U64(0); // thread environment block
        w.U64(threads[i].stackStart);
        w.U32(static_cast<uint32_t>(threads[i].stack.size()));
        // An empty stack is written with size 0 and offset 0.
        w.U32(threads[i].stack.empty() ? 0 : stackAt[i]);
        w.U32(minidump::kContextSize);
        w.U32(contextAt[i]);
    }
    // The size covers the count and 48 bytes per thread: 3 threads give 4 + 144 = 148.
    setStream(1, minidump::kThreadListStream, w.Offset() - listAt, listAt);

    w.Align(8);
    const uint32_t exceptionAt = w.Offset();
    // The 168 bytes are the thread id, padding, code, flags, a record link, the address, a
    // parameter count with padding, 15 parameter slots and the context's size and offset.
    w.U32(static_cast<uint32_t>(crashedTid));
    w.U32(0);
    w.U32(static_cast<uint32_t>(record.signal));     // exception code: the signal
    w.U32(static_cast<uint32_t>(record.signalCode)); // exception flags: si_code
    w.U64(0);
    w.U64(record.faultAddress);
    w.U32(0); // parameters
    w.U32(0);
    w.Zeros(15 * 8);
    w.U32(minidump::kContextSize);
    w.U32(contextAt[0]);
    setStream(2, minidump::kExceptionStream, minidump::kExceptionStreamSize, exceptionAt);

    // One module per mapped file that holds code: from its first to its last mapping.
    struct Module {
        uint64_t base, end;
        std::string path;
    };
    std::vector<Module> modules;
    // Only mappings of absolute paths count. A file's first mapping starts a module only when it
    // is executable or at offset 0, and each later mapping of the same path widens the range.
    for (const Mapping& m : maps) {
        if (m.path.empty() || m.path[0] != '/') {
            continue;
        }
        auto found =
            std::find_if(modules.begin(), modules.end(), [&m](const Module& x) { return x.path == m.path; });
        if (found != modules.end()) {
            found->end = std::max(found->end, m.end);
            found->base = std::min(found->base, m.start);
        } else if (m.executable || m.offset == 0) {
            modules.push_back({m.start, m.end, m.path});
        }
    }
    // Removes files that are mapped without any executable part, such as data files mapped at
    // offset 0.
    std::erase_if(modules, [&maps](const Module& x) {
        return std::none_of(maps.begin(), maps.end(),
                            [&x](const Mapping& m) { return m.executable && m.path == x.path; });
    });
    if (modules.size() > kMaxModules) {
        modules.resize(kMaxModules);
    }
    std::vector<uint32_t> nameAt;
    for (const Module& module : modules) {
        // Stops once the next name, the whole module list at its full length and 8 bytes of slack
        // would pass 1 MiB. Since the loop stops at the first miss, nameAt covers a prefix of
        // modules, and only that prefix is listed.
        if (w.Offset() + module.path.size() * 2 + 16 + modules.size() * minidump::kModuleSize + 8 >
            minidump::kMaxDumpSize) {
            break;
        }
        nameAt.push_back(w.String(module.path));
    }
    w.Align(8);
    const uint32_t modulesAt = w.Offset();
    w.U32(static_cast<uint32_t>(nameAt.size()));
    for (size_t i = 0; i < nameAt.size(); ++i) {
        w.U64(modules[i].base);
        // A range wider than 4 GiB is written as UINT32_MAX.
        w.U32(static_cast<uint32_t>(std::min<uint64_t>(modules[i].end - modules[i].base, UINT32_MAX)));
        w.U32(0); // checksum
        w.U32(0); // time stamp
        w.U32(nameAt[i]);
        w.Zeros(52); // version information
        w.Zeros(8);  // CodeView record
        w.Zeros(8);  // misc record
        w.U64(0);
        w.U64(0);
    }
    setStream(3, minidump::kModuleListStream, w.Offset() - modulesAt, modulesAt);

    dump = std::move(w.Data());
    // The bytes are handed over even when they are too many; the caller then gets E_FAIL.
    return dump.size() <= minidump::kMaxDumpSize ? S_OK : E_FAIL;
}
