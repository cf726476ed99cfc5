/*
 * Checks CAnalysisIgnores, the set of paths left out of analysis, and the fixed byte layout of an
 * analysis block. Add, Contains, Encode, Save and Load run against a temporary folder. The stored
 * file is compared byte for byte with an expected UTF-16LE list: the bytes FF FE, then one quoted
 * path per line, each line ending in CR LF. Load merges into what is already held and skips
 * anything that is not a whole quoted line.
 */
#include "engine/analysis/AnalysisIgnores.h"
#include "engine/ports/AnalysisResult.h"
#include "platform/Files.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace {

// UTF-16LE bytes of ASCII text.
std::string Le(std::string_view text) {
    // Each ASCII byte is followed by a zero high byte, so characters outside ASCII are written out
    // by hand, as the é below is.
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

class AnalysisIgnoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path means the temporary folder could not be made, so the test stops before any
        // list file is touched.
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        m_file = m_dir + "/ignores2.list";
    }

    TempFolder m_folder{"kes-ignores"};
    std::string m_dir;
    std::string m_file;
    CAnalysisIgnores m_ignores;
};

TEST_F(AnalysisIgnoresTest, AddRefusesEmptyAndDuplicatePathsAndComparesExactly) {
    // An empty path is refused with the general failure code; a second Add of a path already held
    // gets a code of its own.
    EXPECT_EQ(m_ignores.Add(u""), static_cast<HResult>(0x80004005u));
    EXPECT_EQ(m_ignores.Add(u"/music/a.mp3"), 0);
    EXPECT_EQ(m_ignores.Add(u"/music/a.mp3"), static_cast<HResult>(0x80040002u));
    EXPECT_EQ(m_ignores.Add(u"/music/A.mp3"), 0); // another file on this system
    EXPECT_TRUE(m_ignores.Contains(u"/music/a.mp3"));
    EXPECT_TRUE(m_ignores.Contains(u"/music/A.mp3"));
    // A prefix of a stored path is no match.
    EXPECT_FALSE(m_ignores.Contains(u"/music/a.mp"));
}

TEST_F(AnalysisIgnoresTest, ListBytesAreBomThenOneQuotedLinePerPathInOrder) {
    ASSERT_EQ(m_ignores.Add(u"/b/2.ogg"), 0);
    ASSERT_EQ(m_ignores.Add(u"/a/\u00e9.mp3"), 0);
    // Paths come out sorted, not in the order they were added, so "/a/..." comes before
    // "/b/2.ogg".
    std::string expected = "\xFF\xFE";
    expected += Le("\"/a/");
    // é is U+00E9, the bytes E9 00 in UTF-16LE; the explicit length keeps the zero byte in the
    // string.
    expected += std::string("\xE9\x00", 2);
    expected += Le(".mp3\"\r\n\"/b/2.ogg\"\r\n");
    EXPECT_EQ(m_ignores.Encode(), expected);

    ASSERT_EQ(m_ignores.Save(m_file), 0);
    std::string stored;
    ASSERT_EQ(kes::ReadWholeFile(m_file, stored), 0);
    EXPECT_EQ(stored, expected);

    CAnalysisIgnores empty;
    // An empty set still writes the two mark bytes.
    EXPECT_EQ(empty.Encode(), "\xFF\xFE");
}

TEST_F(AnalysisIgnoresTest, LoadTakesOnlyCompleteQuotedPathsAndKeepsWhatIsThere) {
    ASSERT_EQ(m_ignores.Add(u"/kept"), 0);
    std::string bytes =
        "\xFF\xFE" + Le("\"/x/1.mp3\"\r\nstray text\r\n\"/kept\"\r\n\"/x/2.mp3\"\r\n\"/x/cut");
    // The stray line has no quotes and "/x/cut" has no closing quote, so neither is taken; the odd
    // final byte cannot form a UTF-16 unit.
    bytes += 'Z'; // a trailing odd byte
    ASSERT_EQ(kes::ReplaceFileAtomically(m_file, bytes), 0);
    ASSERT_EQ(m_ignores.Load(m_file), 0);
    // "/kept" was already held and is not doubled, and the merged result is sorted again.
    EXPECT_EQ(m_ignores.Encode(), "\xFF\xFE" + Le("\"/kept\"\r\n\"/x/1.mp3\"\r\n\"/x/2.mp3\"\r\n"));
    EXPECT_FALSE(m_ignores.Contains(u"/x/cut"));
}

TEST_F(AnalysisIgnoresTest, RoundTripAndMissingFile) {
    EXPECT_EQ(m_ignores.Load(m_file), static_cast<HResult>(0x80004005u));
    for (const char16_t* path : {u"/a b/c\"d", u"/z", u"/m/\U0001F3B5.flac"}) {
        m_ignores.Add(path);
    }
    ASSERT_EQ(m_ignores.Save(m_file), 0);
    CAnalysisIgnores loaded;
    ASSERT_EQ(loaded.Load(m_file), 0);
    EXPECT_TRUE(loaded.Contains(u"/z"));
    EXPECT_TRUE(loaded.Contains(u"/m/\U0001F3B5.flac"));
    // A quote inside a path cannot be stored; leaving it out keeps the lines after it intact.
    EXPECT_FALSE(loaded.Contains(u"/a b/c\"d"));
    // The prefix before the quote is not stored either.
    EXPECT_FALSE(loaded.Contains(u"/a b/c"));
}

TEST_F(AnalysisIgnoresTest, FailedSaveKeepsTheOldList) {
    ASSERT_EQ(m_ignores.Add(u"/old"), 0);
    ASSERT_EQ(m_ignores.Save(m_file), 0);
    std::string before;
    ASSERT_EQ(kes::ReadWholeFile(m_file, before), 0);
    ASSERT_EQ(m_ignores.Add(u"/new"), 0);

    // A file-size limit below the new list's size makes its write come up short, even for root.
    HResult hr = S_OK;
    {
        // Both paths take 34 bytes (2 for the mark and 16 per line), so no write of the list can
        // finish under a 16-byte limit; the limit ends with this scope.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.IsSet());
        hr = m_ignores.Save(m_file);
    }
    EXPECT_EQ(hr, static_cast<HResult>(0x80004005u));

    std::string after;
    ASSERT_EQ(kes::ReadWholeFile(m_file, after), 0);
    // The failed write never reached the stored list.
    EXPECT_EQ(after, before);
    // No temporary file is left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        ++files;
    }
    // Only the list itself remains in the folder.
    EXPECT_EQ(files, 1u);

    ASSERT_EQ(m_ignores.Save(m_file), 0);
    ASSERT_EQ(kes::ReadWholeFile(m_file, after), 0);
    EXPECT_EQ(after.size(), 2u + 2 * 8 + 2 * 8); // both lines now
}

TEST(AnalysisDataTest, BlockIsLittleEndianInItsFixedLayout) {
    AnalysisData data;
    data.fileSize = 0x01020304;
    data.durationMs = 0x0A0B0C0D;
    data.bitRate = 192000;
    data.sampleRate = 44100;
    data.sampleType = 2;
    data.channels = 1;
    data.clipping = 3.0f;
    data.silence = 1.0f;
    data.meanLevel = 0.5f;
    data.smallestStep = 0.25f;
    data.maxLevel = -2.0f;
    data.highestFrequency = 16000.0f;
    for (uint8_t k = 0; k < 32; ++k) {
        data.averagePicture[k] = k;
        data.peakPicture[k] = static_cast<uint8_t>(0xE0 + k);
    }
    const AnalysisBlock block = EncodeAnalysisData(data);
    // Little-endian fields: file size at offset 0, duration at 4, bit rate at 8 (192000 is 00 EE
    // 02 00), sample rate at 12 and rating at 16 (-1.0f, never set here). Sample type and channels
    // are 16-bit values at 20 and 22. Six floats fill offsets 24 to 47, clipping first and highest
    // frequency last.
    const uint8_t head[48] = {0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0xEE, 0x02, 0x00,
                              0x44, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF, 0x02, 0x00, 0x01, 0x00,
                              0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F,
                              0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x7A, 0x46};
    EXPECT_EQ(std::memcmp(block.data(), head, 48), 0);
    // The average picture fills bytes 48 to 79 and the peak picture bytes 80 to 111, giving a
    // 112-byte block; byte 111 is 0xE0 + 31.
    EXPECT_EQ(block[48], 0);
    EXPECT_EQ(block[79], 31);
    EXPECT_EQ(block[80], 0xE0);
    EXPECT_EQ(block[111], 0xFF);

    // A round trip through a state record keeps the path and every block byte.
    const AnalysisResult back = FromStateRecord(ToStateRecord(AnalysisResult{u"/a.mp3", data}));
    EXPECT_EQ(back.path, u"/a.mp3");
    EXPECT_EQ(EncodeAnalysisData(back.data), block);
    EXPECT_EQ(AnalysisData{}.rating, -1.0f);
}

} // namespace
