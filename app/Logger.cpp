#include "app/Logger.h"

#include "app/LogFile.h"
#include "app/LogRepeats.h"
#include "platform/Text.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

// Text is converted in bounded stack buffers, so entries of any length need no heap memory.
constexpr size_t kNarrowPiece = 2048;
constexpr size_t kWidePiece = 512;
constexpr size_t kMaxUtf8PerUnit = 3;

struct LoggerState {
    LoggerState();

    std::mutex lock;
    CLogFile file;
    std::time_t (*clock)() = nullptr;
    // The entry being written by a thread whose repeats are summarised: held back until its end shows
    // whether it repeats one just written. An entry too long for it is written as it comes.
    CLogRepeats repeats;
    char pending[CLogRepeats::kMaxText];
    size_t pendingLength = 0;
    bool holding = false;
    // After the exit step every entry closes the file again, so late entries still leave a clean end.
    bool exited = false;
};

// Set on threads that serve the network, where outside input decides what is logged.
thread_local bool t_summariseRepeats = false;

LoggerState& State() {
    // Never destroyed: objects destroyed after the exit step may still log.
    static union Holder {
        Holder() : state() {}
        ~Holder() {}
        LoggerState state;
    } holder;
    return holder.state;
}

void FlushRepeats(LoggerState& s);

void CloseAtExit() {
    LoggerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    FlushRepeats(s);
    s.file.Close();
    s.exited = true;
}

LoggerState::LoggerState() {
    std::atexit(&CloseAtExit);
}

char Blank(char c) {
    return c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

char* PutCodePoint(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = Blank(static_cast<char>(cp));
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The same mapping as kes::Utf16ToUtf8 (escaped file-name bytes come back as themselves, other lone
// surrogates as U+FFFD), into a buffer of kMaxUtf8PerUnit bytes per unit. Returns the bytes written.
size_t ToUtf8(std::u16string_view text, char* out) {
    char* const start = out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out = PutCodePoint(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                        (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            *out++ = static_cast<char>(c - 0xDC00);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out = PutCodePoint(out, 0xFFFD);
        } else {
            out = PutCodePoint(out, c);
        }
    }
    return static_cast<size_t>(out - start);
}

std::time_t Now(const LoggerState& s) {
    return s.clock != nullptr ? s.clock() : std::time(nullptr);
}

void WriteHeader(LoggerState& s) {
    using namespace std::chrono;
    const std::time_t now = Now(s);
    // Calendar arithmetic instead of gmtime_r, which takes the C library's time-zone lock.
    const sys_seconds time{seconds{now}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> timeOfDay{time - day};
    const int year = static_cast<int>(date.year());
    const int month = static_cast<int>(static_cast<unsigned>(date.month()));
    const int dayOfMonth = static_cast<int>(static_cast<unsigned>(date.day()));
    s.file.SetDay({year, month, dayOfMonth});
    s.file.BeginEntry();
    char header[80];
    const int n = std::snprintf(
        header, sizeof header, "%04d-%02d-%02d %02d:%02d:%02d\t\t%u\t", year, month, dayOfMonth,
        static_cast<int>(timeOfDay.hours().count()), static_cast<int>(timeOfDay.minutes().count()),
        static_cast<int>(timeOfDay.seconds().count()), static_cast<unsigned>(::gettid()));
    if (n > 0 && static_cast<size_t>(n) < sizeof header) {
        s.file.Write(header, static_cast<size_t>(n));
    }
}

// Appends to the entry: held back while it may still be a repeat, else straight to the file.
void Put(LoggerState& s, const char* data, size_t size) {
    if (s.holding) {
        if (s.pendingLength + size <= sizeof s.pending) {
            std::memcpy(s.pending + s.pendingLength, data, size);
            s.pendingLength += size;
            return;
        }
        s.holding = false;
        WriteHeader(s);
        s.file.Write(s.pending, s.pendingLength);
    }
    s.file.Write(data, size);
}

void WriteSummary(LoggerState& s, std::string_view text, uint32_t repeats) {
    char count[48];
    const int n = std::snprintf(count, sizeof count, "repeated %" PRIu32 " times: ", repeats);
    WriteHeader(s);
    s.file.Write(count, static_cast<size_t>(n));
    s.file.Write(text.data(), text.size());
    s.file.Write("\r\n", 2);
}

void FlushRepeats(LoggerState& s) {
    s.repeats.Flush([&](std::string_view text, uint32_t repeats) { WriteSummary(s, text, repeats); });
}

// Writes a failure entry's text up to and including " failed [".
void WriteFailureStart(CLogEntry& log, const char* operation, int site) {
    char text[32];
    std::snprintf(text, sizeof text, ":%i failed [", site);
    log.Write(operation != nullptr ? operation : "UNKNOWN");
    log.Write(text);
}

void WriteFailure(const char* operation, int site, const char* code) {
    CLogEntry log;
    WriteFailureStart(log, operation, site);
    log.Write(code);
    log.Write("]");
}

CLogEntry LogErrorText(const char* prefix, int error) {
    // English whatever the locale; null for a number the system has no text for.
    const char* text = ::strerrordesc_np(error);
    if (text != nullptr) {
        char number[32];
        std::snprintf(number, sizeof number, "%u]: ", static_cast<unsigned>(error));
        CLogEntry log;
        log.Write(prefix);
        log.Write(number);
        log.Write(text);
    }
    return CLogEntry();
}

} // namespace

CLogEntry::CLogEntry() {
    LoggerState& s = State();
    s.lock.lock();
    s.holding = t_summariseRepeats;
    s.pendingLength = 0;
    if (!s.holding) {
        WriteHeader(s);
    }
}

void CLogEntry::Write(std::string_view text) {
    LoggerState& s = State();
    char piece[kNarrowPiece];
    while (!text.empty()) {
        const size_t n = text.size() < sizeof piece ? text.size() : sizeof piece;
        for (size_t i = 0; i < n; ++i) {
            piece[i] = Blank(text[i]);
        }
        Put(s, piece, n);
        text.remove_prefix(n);
    }
}

void CLogEntry::WriteWide(std::u16string_view text) {
    LoggerState& s = State();
    char piece[kWidePiece * kMaxUtf8PerUnit];
    while (!text.empty()) {
        size_t n = text.size() < kWidePiece ? text.size() : kWidePiece;
        // A surrogate pair cut between two pieces would come out as two U+FFFD.
        if (n < text.size() && n > 1 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) {
            --n;
        }
        Put(s, piece, ToUtf8(text.substr(0, n), piece));
        text.remove_prefix(n);
    }
}

CLogEntry::~CLogEntry() {
    LoggerState& s = State();
    if (std::exchange(s.holding, false)) {
        const std::string_view text(s.pending, s.pendingLength);
        if (s.repeats.Admit(text, Now(s),
                            [&](std::string_view due, uint32_t repeats) { WriteSummary(s, due, repeats); })) {
            WriteHeader(s);
            s.file.Write(text.data(), text.size());
        } else {
            s.lock.unlock();
            return;
        }
    }
    s.file.Write("\r\n", 2);
    if (s.exited) {
        s.file.Close();
    }
    s.lock.unlock();
}

void CLogger::SetFolder(std::u16string_view folder) {
    const std::string native = kes::Utf16ToUtf8(folder);
    LoggerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    FlushRepeats(s);
    s.file.SetFolder(native);
}

void CLogger::Close() {
    LoggerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    FlushRepeats(s);
    s.file.Close();
}

void CLogger::SummariseRepeatsOnThisThread() {
    t_summariseRepeats = true;
}

CLogOwnWork::CLogOwnWork(bool active) : m_previous(t_summariseRepeats) {
    if (active) {
        t_summariseRepeats = false;
    }
}

CLogOwnWork::~CLogOwnWork() {
    t_summariseRepeats = m_previous;
}

void CLogger::SetSizeLimit(size_t bytes) {
    LoggerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.file.SetSizeLimit(bytes);
}

void CLogger::SetClockForTesting(std::time_t (*clock)()) {
    LoggerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = clock;
}

void LogText(std::string_view text) {
    CLogEntry log;
    log.Write(text);
}

void LogFailure(const char* operation, int site, int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, code);
    WriteFailure(operation, site, text);
}

void LogUnsignedFailure(const char* operation, int site, uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, code);
    WriteFailure(operation, site, text);
}

void LogBoolFailure(const char* operation, int site, bool value) {
    WriteFailure(operation, site, value ? "true" : "false");
}

void LogFailureWithText(const char* operation, int site, std::u16string_view text) {
    CLogEntry log;
    WriteFailureStart(log, operation, site);
    log.WriteWide(text);
    log.Write("]");
}

CLogEntry LogSystemError(int error) {
    return LogErrorText("System error [", error);
}

CLogEntry LogNetworkError(int error) {
    return LogErrorText("Network error [", error);
}
