/*
 * Tests the logger end to end. Entries written through LogText, CLogEntry and the failure and
 * error helpers land in daily files under 'logs' in a temporary folder, which the tests read back
 * and check line by line against the stamp, thread id and text layout. A fake clock, read from an
 * atomic, sets each entry's UTC stamp and file day, and tests call Close before reading a file.
 * The cases cover text cleaning, day changes, resuming a file left with a zero tail, many threads,
 * the path length limit, repeat summaries on marked threads, retention of days, and a size bound
 * with one older generation.
 */
#include "app/LogFile.h"
#include "app/LogRepeats.h"
#include "app/Logger.h"
#include "platform/ResultCodes.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The size unit the tests build on: zero tails, entry volumes and the size bound below are given
// in multiples of 65536 bytes.
constexpr size_t kWindow = 65536;

// timegm reads the fields as UTC, so the stamps and day file names do not depend on the machine's
// time zone; the hour defaults to noon.
std::time_t UtcTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Atomic because logging threads read it through FakeClock while the test, or another thread, may
// set it.
std::atomic<std::time_t> g_now{0};
std::time_t FakeClock() {
    return g_now.load();
}

struct LogLine {
    std::string dateTime;
    unsigned long threadId = 0;
    std::string text;
};

bool IsDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Date and time, TAB, TAB, thread id, TAB, text free of TAB, CR and LF (the CR LF is already cut off).
bool ParseLine(std::string_view line, LogLine& out) {
    // 23 is the least a line can hold: 19 stamp characters, two TABs, one thread-id digit and the
    // TAB before the text, which may be empty.
    if (line.size() < 23) {
        return false;
    }
    const std::string_view stamp = line.substr(0, 19);
    for (size_t i = 0; i < stamp.size(); ++i) {
        // The layout is 'YYYY-MM-DD HH:MM:SS': '-' at offsets 4 and 7, a blank at 10, ':' at 13
        // and 16, and a digit everywhere else.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0' ? !IsDigits(stamp.substr(i, 1)) : stamp[i] != expected) {
            return false;
        }
    }
    if (line.substr(19, 2) != "\t\t") {
        return false;
    }
    // The thread id runs from offset 21 to the next TAB and must be all digits.
    const size_t tab = line.find('\t', 21);
    if (tab == std::string_view::npos || !IsDigits(line.substr(21, tab - 21))) {
        return false;
    }
    const std::string_view text = line.substr(tab + 1);
    if (text.find_first_of("\t\r\n") != std::string_view::npos) {
        return false;
    }
    out.dateTime = stamp;
    out.threadId = std::stoul(std::string(line.substr(21, tab - 21)));
    out.text = text;
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every line of a log file, each checked against the layout; the file must end with CR LF.
std::vector<LogLine> ParseLog(const std::string& content) {
    // A bad line is reported but still kept, so counts and positions in the tests stay aligned; a
    // tail without CR LF ends the parse.
    std::vector<LogLine> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line at " << pos;
            break;
        }
        LogLine line;
        if (!ParseLine(std::string_view(content).substr(pos, end - pos), line)) {
            ADD_FAILURE() << "bad line: " << content.substr(pos, end - pos);
        }
        lines.push_back(std::move(line));
        pos = end + 2;
    }
    return lines;
}

std::vector<std::string> Texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> texts;
    for (const LogLine& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

class LoggerTest : public ::testing::Test {
protected:
    // Every test starts at 2024-11-02 12:00 UTC, with the logger writing under the temporary
    // folder.
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        folder_ = m_folder.Path();
        g_now = UtcTime(2024, 11, 2);
        CLogger::SetClockForTesting(&FakeClock);
        CLogger::SetFolder(kes::Utf8ToUtf16(folder_));
    }

    // Closing here leaves no file open for the next test, and the system clock is restored.
    void TearDown() override {
        CLogger::Close();
        CLogger::SetClockForTesting(nullptr);
    }

    fs::path LogPath(const char* day) const {
        return fs::path(folder_) / "logs" / (std::string(day) + ".log");
    }

    std::vector<LogLine> CloseAndParse(const char* day) {
        CLogger::Close();
        return ParseLog(ReadFile(LogPath(day)));
    }

    // Recursive, so files in logs and the rotated '.1' generations are counted too.
    std::vector<fs::path> AllLogFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    TempFolder m_folder{"kes-logger"};
    std::string folder_;
};

// Uses the real clock: the stamp must lie between two readings taken around the write, and the
// thread id must be the writer's gettid.
TEST_F(LoggerTest, LineLayoutWithTheSystemClock) {
    CLogger::SetClockForTesting(nullptr);
    const std::time_t before = std::time(nullptr);
    LogText("Start program");
    const std::time_t after = std::time(nullptr);
    CLogger::Close();

    const std::vector<fs::path> files = AllLogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<LogLine> lines = ParseLog(ReadFile(files[0]));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Start program");
    EXPECT_EQ(lines[0].threadId, static_cast<unsigned long>(::gettid()));
    // The file is named after the entry's UTC day.
    EXPECT_EQ(files[0].filename().string(), lines[0].dateTime.substr(0, 10) + ".log");
    std::tm t{};
    ASSERT_NE(strptime(lines[0].dateTime.c_str(), "%Y-%m-%d %H:%M:%S", &t), nullptr);
    const std::time_t written = timegm(&t);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

// Every case is written in turn, and all texts are compared once after Close. TAB, CR and LF each
// become one blank, so 'a\tb\rc\nd' turns into 'a b c d' and CR LF into two blanks.
TEST_F(LoggerTest, EntryTexts) {
    const std::u16string smiley = u"\U0001F600";
    const struct {
        std::function<void()> write;
        std::string text;
    } cases[] = {
        {[] { LogText("a\tb\rc\nd"); }, "a b c d"},
        {[] { LogText(""); }, ""},
        {[] {
             CLogEntry log;
             log.WriteWide(u"x\ty\r\nz Gr\u00FC\u00DFe \u20AC");
         },
         "x y  z Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        // A file-name byte that is not UTF-8 comes back as itself.
        {[] {
             CLogEntry log;
             log.WriteWide(u"f\xDCE9.mp3");
         },
         "f\xE9.mp3"},
        {[] { LogFailure("InnerRun", 77, -9); }, "InnerRun:77 failed [-9]"},
        {[] { LogFailure(nullptr, 3, E_FAIL); }, "UNKNOWN:3 failed [-2147467259]"},
        {[] { LogUnsignedFailure("CRand::Init", 2, 0xFFFFFFFFu); }, "CRand::Init:2 failed [4294967295]"},
        {[] { LogUnsignedFailure(nullptr, 0, 5); }, "UNKNOWN:0 failed [5]"},
        {[] { LogBoolFailure("CStateFile::Write", 12, true); }, "CStateFile::Write:12 failed [true]"},
        {[] { LogBoolFailure(nullptr, -1, false); }, "UNKNOWN:-1 failed [false]"},
        {[] { LogFailureWithText("CConfig::GetString", 4, u"Eng\tlish \u00E9"); },
         "CConfig::GetString:4 failed [Eng lish \xC3\xA9]"},
        {[] { LogFailureWithText(nullptr, 1, u""); }, "UNKNOWN:1 failed []"},
        // Narrow text longer than one piece, with blanks on both sides of the piece boundary.
        {[] { LogText(std::string(2047, 'a') + "\t\n" + std::string(3000, 'b') + "\r"); },
         std::string(2047, 'a') + "  " + std::string(3000, 'b') + " "},
        // A character whose surrogate pair straddles the 512-unit piece boundary stays whole.
        {[&] {
             // The pair takes units 511 and 512, one on each side of the piece boundary, and comes
             // out as one four-byte UTF-8 character.
             CLogEntry log;
             log.WriteWide(std::u16string(511, u'a') + smiley + u"b" + std::u16string(509, u'c') + smiley);
         },
         std::string(511, 'a') + "\xF0\x9F\x98\x80" + "b" + std::string(509, 'c') + "\xF0\x9F\x98\x80"},
        // Lone surrogates at a piece boundary.
        {[] {
             // Each lone surrogate becomes U+FFFD, EF BF BD, and the TAB becomes a blank.
             CLogEntry log;
             log.WriteWide(std::u16string(511, u'a') + u"\xD800" + u"\xD800" + u"\t");
         },
         std::string(511, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD "},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        c.write();
        expected.push_back(c.text);
    }
    EXPECT_EQ(Texts(CloseAndParse("2024-11-02")), expected);
}

// LogSystemError and LogNetworkError return an entry whose output starts with its own line,
// 'System error [n]: text' or 'Network error [n]: text'; what the caller writes to that entry
// follows as the next line.
TEST_F(LoggerTest, SystemTextEntryIsFollowedByTheCallersLine) {
    {
        CLogEntry first = LogSystemError(ENOENT);
        first.Write("open() failed");
    }
    {
        CLogEntry second = LogNetworkError(ECONNREFUSED);
        second.Write("connect() failed");
    }
    {
        // A number without a system text leaves only the caller's line.
        CLogEntry third = LogSystemError(99999);
        third.Write("odd() failed");
    }
    // Set just before the call without a number, which takes EACCES (13) from errno.
    errno = EACCES;
    {
        CLogEntry fourth = LogSystemError();
        fourth.Write("mkdir() failed");
    }

    const std::vector<std::string> expected = {
        "System error [2]: No such file or directory",
        "open() failed",
        "Network error [111]: Connection refused",
        "connect() failed",
        "odd() failed",
        "System error [13]: Permission denied",
        "mkdir() failed",
    };
    EXPECT_EQ(Texts(CloseAndParse("2024-11-02")), expected);
}

// A writer that throws halfway still ends its entry and leaves the lock, so other threads go on logging.
TEST_F(LoggerTest, AnEntryLeftByAnExceptionIsEndedAndUnlocked) {
    try {
        CLogEntry log;
        log.Write("before the throw");
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    std::atomic<bool> logged{false};
    std::thread other([&logged] {
        LogText("another thread");
        logged = true;
    });
    for (int i = 0; i < 1000 && !logged; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!logged) {
        ADD_FAILURE() << "the log's lock was left held";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    other.join();
    const std::vector<std::string> expected = {"before the throw", "another thread"};
    EXPECT_EQ(Texts(CloseAndParse("2024-11-02")), expected);
}

// One second apart across midnight UTC, 23:59:59 and 00:00:00 land in different files, and a month
// later a third file is opened; each file holds only its own line.
TEST_F(LoggerTest, ADayChangeOpensTheNextDaysFile) {
    const struct {
        std::time_t when;
        const char* file;
        const char* stamp;
    } entries[] = {
        {UtcTime(2024, 11, 2, 23, 59, 59), "2024-11-02", "2024-11-02 23:59:59"},
        {UtcTime(2024, 11, 3, 0, 0, 0), "2024-11-03", "2024-11-03 00:00:00"},
        {UtcTime(2024, 12, 2, 8, 30, 5), "2024-12-02", "2024-12-02 08:30:05"},
    };
    for (const auto& e : entries) {
        g_now = e.when;
        LogText(e.file);
    }
    CLogger::Close();
    for (const auto& e : entries) {
        const std::vector<LogLine> lines = ParseLog(ReadFile(LogPath(e.file)));
        ASSERT_EQ(lines.size(), 1u) << e.file;
        EXPECT_EQ(lines[0].dateTime, e.stamp);
        EXPECT_EQ(lines[0].text, e.file);
    }
    EXPECT_EQ(AllLogFiles().size(), std::size(entries));
}

// Each case writes content followed by zeros up to fileBytes, logs one entry, and expects that
// entry to start right after the content. For example, 'zero tail in the second window' has 70000
// content bytes padded to 131072.
TEST_F(LoggerTest, ContinuesAnExistingFileAfterItsLastByte) {
    const struct {
        const char* name;
        size_t contentBytes;
        size_t fileBytes; // content, then zeros as a run that ended without closing leaves them
    } cases[] = {
        {"zero tail in the first window", 100, kWindow},
        {"zero tail in the second window", 70000, 2 * kWindow},
        {"zero window after a full one", kWindow, 2 * kWindow},
        {"only zeros", 0, kWindow},
        {"one full window", kWindow, kWindow},
        {"two full windows", 2 * kWindow, 2 * kWindow},
        {"clean end inside a window", 5000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        while (content.size() < c.contentBytes) {
            content += "old line " + std::to_string(content.size()) + "\r\n";
        }
        // The content is cut to contentBytes - 2 and closed with CR LF, so it is exactly
        // contentBytes long and ends in CR LF; for example, 100 bytes are 98 bytes of old lines
        // plus CR LF.
        if (!content.empty()) {
            content.resize(c.contentBytes - 2);
            content += "\r\n";
        }
        std::string file = content;
        file.resize(c.fileBytes, '\0');
        fs::create_directories(LogPath("2024-11-02").parent_path());
        std::ofstream(LogPath("2024-11-02"), std::ios::binary | std::ios::trunc) << file;

        LogText("resumed");
        CLogger::Close();

        const std::string after = ReadFile(LogPath("2024-11-02"));
        ASSERT_GT(after.size(), content.size());
        EXPECT_EQ(after.substr(0, content.size()), content);
        const std::vector<LogLine> added = ParseLog(after.substr(content.size()));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].text, "resumed");
    }
}

// Three rounds of 1000 entries, each round closed in turn, must end up in one file in order,
// ending in CR LF and holding no zero byte. A clean close therefore leaves no zero tail, and the
// next open appends after it.
TEST_F(LoggerTest, CleanCloseEndsAfterTheLastLineAndReopensAfterward) {
    std::string expected;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i) { // crosses window boundaries
            LogText("round " + std::to_string(round) + " entry " + std::to_string(i) + std::string(60, '.'));
            expected +=
                "round " + std::to_string(round) + " entry " + std::to_string(i) + std::string(60, '.');
        }
        CLogger::Close();
    }
    const std::string content = ReadFile(LogPath("2024-11-02"));
    ASSERT_GE(content.size(), 2u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    EXPECT_EQ(content.find('\0'), std::string::npos);
    std::string texts;
    for (const LogLine& line : ParseLog(content)) {
        texts += line.text;
    }
    EXPECT_EQ(texts, expected);
}

// The block runs in a child process that ends through std::exit without calling Close; the parent
// then reads the same file and expects the entry as a whole line.
TEST_F(LoggerTest, ExitClosesTheFileCleanly) {
    EXPECT_EXIT(
        {
            LogText("last entry");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string content = ReadFile(LogPath("2024-11-02"));
    const std::vector<LogLine> lines = ParseLog(content);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "last entry");
}

// Eight threads each write 2500 entries in four pieces. The file must hold 20000 lines, each with
// the exact tail and the writer's gettid, and each thread's numbers must run 0, 1, 2 and on
// without gaps or reordering.
TEST_F(LoggerTest, EightThreadsLoseAndMangleNoLine) {
    constexpr int kThreads = 8;
    constexpr int kEntries = 2500; // about 30 windows in all
    std::vector<unsigned long> threadIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &threadIds] {
            threadIds[t] = static_cast<unsigned long>(::gettid());
            const std::string name = "thread " + std::to_string(t) + " entry ";
            for (int i = 0; i < kEntries; ++i) {
                // Several pieces per entry: the lock must cover the whole entry.
                CLogEntry log;
                log.Write(name);
                log.Write(std::to_string(i));
                log.WriteWide(u" payload \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9");
                log.Write(" end");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    const std::vector<LogLine> lines = CloseAndParse("2024-11-02");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries));
    std::vector<int> next(kThreads, 0);
    for (const LogLine& line : lines) {
        int t = -1;
        int i = -1;
        char tail[64] = {};
        // A count of 3 needs a non-empty tail after the number, and %63 keeps the scan inside the
        // 64-byte buffer.
        ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d entry %d%63[^\n]", &t, &i, tail), 3) << line.text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.text;
        EXPECT_EQ(
            std::string(tail),
            " payload \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 end");
        EXPECT_EQ(i, next[t]) << "thread " << t;
        EXPECT_EQ(line.threadId, threadIds[t]);
        next[t] = i + 1;
    }
}

// Folder of exactly `length` bytes below `base`, made of segments that each fit a file name.
std::string DeepFolder(const std::string& base, size_t length) {
    std::string folder = base;
    while (folder.size() < length) {
        const size_t room = length - folder.size() - 1;
        folder += '/';
        // Segments are at most 200 bytes. When 201 or 202 bytes remain after the slash, a 200-byte
        // segment would leave a bare trailing slash or a one-byte segment, so 150 is taken instead
        // and the next segment gets 50 or 51.
        folder.append(room > 200 && room - 200 < 2 ? 150 : std::min<size_t>(room, 200), 'd');
    }
    return folder;
}

TEST_F(LoggerTest, AFolderTooLongForThePathWritesNothing) {
    // The whole path, "/logs/YYYY-MM-DD.log" included, must fit 4095 bytes.
    const size_t fits = 4095 - std::string("/logs/2024-11-02.log").size();
    const struct {
        size_t folderBytes;
        bool written;
    } cases[] = {{fits, true}, {fits + 1, false}, {fits + 3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderBytes);
        const std::string folder = DeepFolder(folder_ + "/" + std::to_string(c.folderBytes), c.folderBytes);
        ASSERT_EQ(folder.size(), c.folderBytes);
        CLogger::SetFolder(kes::Utf8ToUtf16(folder));
        LogText("entry");
        LogFailure("Op", 1, -1);
        CLogger::Close();
        if (c.written) {
            EXPECT_EQ(Texts(ParseLog(ReadFile(folder + "/logs/2024-11-02.log"))),
                      (std::vector<std::string>{"entry", "Op:1 failed [-1]"}));
        }
    }
    // Only the 4075-byte case leaves a file.
    EXPECT_EQ(AllLogFiles().size(), 1u);

    // The logger goes on normally with a usable folder.
    CLogger::SetFolder(kes::Utf8ToUtf16(folder_));
    LogText("after");
    EXPECT_EQ(Texts(CloseAndParse("2024-11-02")), std::vector<std::string>{"after"});
}

// The first failure is written and the next four are counted. 'Connection timed out' is written,
// then the failure and that text are each counted once more, and the 600-character text is written
// both times. A window later, the next failure first writes 'repeated 5 times' and 'repeated 1
// times', then is written itself. The last failure is counted until Close writes its summary after
// the main thread's two entries.
TEST_F(LoggerTest, RepeatsOnASummarisingThreadAreCountedAndSummarised) {
    const std::string longText(600, 'L');
    std::thread network([&] {
        CLogger::SummariseRepeatsOnThisThread();
        for (int i = 0; i < 5; ++i) {
            LogFailure("CNetServer::HandlerTcpIoRead", 979, -2147221503);
        }
        LogText("Connection timed out");
        LogFailure("CNetServer::HandlerTcpIoRead", 979, -2147221503);
        LogText("Connection timed out");
        LogText(longText);
        LogText(longText);
        // A minute on, the count so far is summarised and the entry is written again.
        g_now = g_now + CLogRepeats::kWindowSeconds;
        LogFailure("CNetServer::HandlerTcpIoRead", 979, -2147221503);
        LogFailure("CNetServer::HandlerTcpIoRead", 979, -2147221503);
    });
    network.join();
    // Other threads write every entry.
    LogText("Start program");
    LogText("Start program");
    const std::vector<LogLine> lines = CloseAndParse("2024-11-02");
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{
                                "CNetServer::HandlerTcpIoRead:979 failed [-2147221503]",
                                "Connection timed out",
                                longText,
                                longText,
                                "repeated 5 times: CNetServer::HandlerTcpIoRead:979 failed [-2147221503]",
                                "repeated 1 times: Connection timed out",
                                "CNetServer::HandlerTcpIoRead:979 failed [-2147221503]",
                                "Start program",
                                "Start program",
                                "repeated 1 times: CNetServer::HandlerTcpIoRead:979 failed [-2147221503]",
                            }));
}

// Texts that differ only in a number after '#' are one kind, and failures at one site are one kind
// whatever the code. So 40 answers give '#0' and then 'repeated 39 times' with the last text,
// '#39'. The codes cycle through 30 values, so the summary shows the 40th: -2147221500 - 39 % 30 =
// -2147221509.
TEST_F(LoggerTest, RepeatsAreSummarisedByKindAndTheNodesOwnWorkIsWrittenWhole) {
    std::thread network([&] {
        CLogger::SummariseRepeatsOnThisThread();
        // One answer entry per search, and junk cycling through more codes than there are slots.
        for (int i = 0; i < 40; ++i) {
            LogText("Send answer #" + std::to_string(i) + " user: 1001");
            LogFailure("CNetServer::HandlerTcpIoRead", 979, -2147221500 - i % 30);
        }
        // Another site of the same operation is another kind.
        LogFailure("CNetServer::HandlerTcpIoRead", 986, -2147221500);
        {
            // Inside the CLogOwnWork scope both login entries are written whole, and '#9' after
            // the scope is written as well.
            const CLogOwnWork own;
            LogText("Login request #7");
            LogText("Login request #8");
        }
        LogText("Login request #9");
        // A '#' of the text is no number.
        LogText("Stranger sent 5");
        LogText("Stranger sent #");
    });
    network.join();
    EXPECT_EQ(Texts(CloseAndParse("2024-11-02")),
              (std::vector<std::string>{
                  "Send answer #0 user: 1001",
                  "CNetServer::HandlerTcpIoRead:979 failed [-2147221500]",
                  "CNetServer::HandlerTcpIoRead:986 failed [-2147221500]",
                  "Login request #7",
                  "Login request #8",
                  "Login request #9",
                  "Stranger sent 5",
                  "Stranger sent #",
                  "repeated 39 times: Send answer #39 user: 1001",
                  "repeated 39 times: CNetServer::HandlerTcpIoRead:979 failed [-2147221509]",
              }));
}

// Twenty October days, rotated '.1' files and three names outside the day pattern are prepared.
// After one entry for 2024-11-02, the newest kDaysKept - 1 October days remain; the '.1' file of a
// kept day stays, while that of 2024-10-01 goes with its day.
TEST_F(LoggerTest, OnlyTheNewestDaysAreKept) {
    const fs::path logs = fs::path(folder_) / "logs";
    fs::create_directories(logs);
    std::vector<std::string> days;
    for (int day = 1; day <= 20; ++day) {
        char name[16];
        std::snprintf(name, sizeof name, "2024-10-%02d", day);
        days.emplace_back(name);
        std::ofstream(logs / (days.back() + ".log")) << "old\r\n";
    }
    std::ofstream(logs / "2024-10-01.log.1") << "older\r\n";
    std::ofstream(logs / "2024-10-20.log.1") << "older\r\n";
    for (const char* mine : {"notes.txt", "2024-10-01.log.bak", "2024-1-01.log"}) {
        std::ofstream(logs / mine) << "the user's\r\n";
    }
    LogText("today");
    CLogger::Close();
    // Today and the 13 days before it in the folder; the user's own files stay.
    std::vector<std::string> left;
    for (const fs::path& file : AllLogFiles()) {
        left.push_back(file.filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"2024-1-01.log", "2024-10-01.log.bak"};
    // For kDaysKept 14 this starts at index 7, 2024-10-08, and runs to 2024-10-20.
    for (size_t i = days.size() - (CLogFile::kDaysKept - 1); i < days.size(); ++i) {
        expected.push_back(days[i] + ".log");
    }
    expected.insert(expected.end(), {"2024-10-20.log.1", "2024-11-02.log", "notes.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(LoggerTest, AClockThatWentBackNeverRemovesTheDayBeingWritten) {
    // Days written while the clock ran ahead are newer than today: today's file is kept all the same.
    const fs::path logs = fs::path(folder_) / "logs";
    fs::create_directories(logs);
    // kDaysKept + 2 files dated January 2025 are prepared, more than are kept and all later than
    // 2024-11-02; today's file must still hold its entry.
    for (int day = 1; day <= static_cast<int>(CLogFile::kDaysKept) + 2; ++day) {
        char name[16];
        std::snprintf(name, sizeof name, "2025-01-%02d", day);
        std::ofstream(logs / (std::string(name) + ".log")) << "ahead\r\n";
    }
    LogText("today");
    CLogger::Close();
    EXPECT_EQ(std::vector<std::string>{"today"}, Texts(ParseLog(ReadFile(LogPath("2024-11-02")))));
}

// With the bound at 2 x 65536 = 131072 bytes, the 3000 entries spill over several rotations; only
// the newest file and one '.1' may remain, each within the bound.
TEST_F(LoggerTest, ADayGrowingPastTheBoundKeepsOneOlderGeneration) {
    CLogger::SetSizeLimit(2 * kWindow);
    // Numbered entries of 100 bytes and more: about five windows in all.
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        LogText(std::to_string(i) + " " + std::string(64, 'x'));
    }
    CLogger::Close();
    CLogger::SetSizeLimit(CLogFile::kDefaultSizeLimit);
    const fs::path newest = LogPath("2024-11-02");
    const fs::path older = newest.string() + ".1";
    EXPECT_LE(fs::file_size(newest), 2 * kWindow);
    EXPECT_LE(fs::file_size(older), 2 * kWindow);
    EXPECT_EQ(AllLogFiles().size(), 2u);
    // The two generations hold the latest entries, whole and in order, the last one at the end.
    std::vector<std::string> texts = Texts(ParseLog(ReadFile(older)));
    const std::vector<std::string> later = Texts(ParseLog(ReadFile(newest)));
    texts.insert(texts.end(), later.begin(), later.end());
    ASSERT_FALSE(texts.empty());
    // The entries must run without gaps from the first kept number to 2999; first > 0 shows that
    // the earliest entries were dropped with the oldest generation.
    const int first = std::stoi(texts.front());
    EXPECT_GT(first, 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], std::to_string(first + static_cast<int>(i)) + " " + std::string(64, 'x'));
    }
    EXPECT_EQ(first + static_cast<int>(texts.size()), count);

    // A file left at its bound by an earlier run is moved aside before the next entry.
    const std::string left = ReadFile(newest);
    // The bound is set to the file's present size, so the file is full before the next entry: the
    // old contents move to '.1' whole, and the new file holds only 'next run'.
    CLogger::SetSizeLimit(fs::file_size(newest));
    LogText("next run");
    CLogger::Close();
    CLogger::SetSizeLimit(CLogFile::kDefaultSizeLimit);
    EXPECT_EQ(ReadFile(older), left);
    EXPECT_EQ(Texts(ParseLog(ReadFile(newest))), std::vector<std::string>{"next run"});
}

} // namespace
