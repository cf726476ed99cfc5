/*
 * Checks the helpers that lay out the crash window from a crash record: its height, the decoder
 * and skip-list lines and the second button's text, plus the status text for each result of
 * sending a report. Records are built by hand with the recoverable flag, context state, path,
 * decoder text and flags each case needs.
 */
#include "app/crash/CrashReporter.h"
#include "ui/core/CrashWindowModel.h"

#include <gtest/gtest.h>

namespace {

// Copies at most one character fewer than each fixed field holds, cutting longer text.
CrashRecord MakeRecord(bool recoverable, int32_t state, const char16_t* path, const char16_t* decoder,
                       uint32_t flags) {
    CrashRecord record;
    record.recoverable = recoverable;
    record.context.state = state;
    std::u16string(path).copy(record.context.path, CrashContext::kPathChars - 1);
    std::u16string(decoder).copy(record.context.decoder, CrashContext::kDecoderChars - 1);
    record.flags = flags;
    return record;
}

TEST(CrashWindowModelTest, HeightsAndLines) {
    constexpr uint32_t kSkips = crashrec::kFlagAddsToSkipList;
    struct Case {
        const char* what;
        CrashRecord record;
        int height;
        std::u16string decoderLine;
        std::u16string skipLine;
        const char* button;
    };
    // Fatal records give 170 and Close whatever they hold; recoverable ones give 220 without a
    // decoder line and 250 with one. Blank decoder text counts as none, and the skip line needs
    // both a path and the skip-list flag.
    const Case cases[] = {
        {"fatal", MakeRecord(false, 1, u"/a.mp3", u"Dec", kSkips), 170, u"", u"", "Close"},
        {"recoverable without context", MakeRecord(true, 0, u"", u"", 0), 220, u"", u"", "Continue"},
        {"blank decoder text", MakeRecord(true, 1, u"/a.mp3", u" \t", kSkips), 220, u"",
         u"Crashed on file: '/a.mp3', this file will be added to skip list.", "Continue"},
        {"worker with a file", MakeRecord(true, 1, u"/a.mp3", u"Dec (info)", kSkips), 250,
         u"Decoder: Dec (info)", u"Crashed on file: '/a.mp3', this file will be added to skip list.",
         "Continue"},
        {"spectrum thread: no skip-list promise", MakeRecord(true, 1, u"/a.mp3", u"Dec", 0), 250,
         u"Decoder: Dec", u"", "Continue"},
        {"decoder without a path", MakeRecord(true, 2, u"", u"Dec", kSkips), 250, u"Decoder: Dec", u"",
         "Continue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crashwindow::WindowHeight(c.record), c.height) << c.what;
        EXPECT_EQ(crashwindow::DecoderLine(c.record), c.decoderLine) << c.what;
        EXPECT_EQ(crashwindow::SkipListLine(c.record), c.skipLine) << c.what;
        EXPECT_STREQ(crashwindow::SecondButtonText(c.record), c.button) << c.what;
    }
}

TEST(CrashWindowModelTest, StatusTexts) {
    EXPECT_EQ(crashwindow::StatusText(S_OK), "");
    EXPECT_EQ(crashwindow::StatusText(S_CRASH_SENDING), "Sending...");
    EXPECT_EQ(crashwindow::StatusText(E_CRASH_DUMP_FILE), "Can't create dump file");
    EXPECT_EQ(crashwindow::StatusText(E_CRASH_CONNECT), "Can't connect to server");
    EXPECT_EQ(crashwindow::StatusText(E_CRASH_DUMP_SIZE), "Dump files too big");
    EXPECT_EQ(crashwindow::StatusText(E_CRASH_SERVER), "Internal server error");
    // Both E_FAIL and E_UNEXPECTED fall back to the same dump-generation message.
    EXPECT_EQ(crashwindow::StatusText(E_FAIL), "Can't generate dump file");
    EXPECT_EQ(crashwindow::StatusText(E_UNEXPECTED), "Can't generate dump file");
}

} // namespace
