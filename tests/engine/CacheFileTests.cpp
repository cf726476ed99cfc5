/*
 * Checks the comparer's cache file: the bytes BuildCacheRecord writes for each section, and how
 * LoadCache merges records, cuts the file back or resets it. It also checks how WriteData and
 * ClearCache behave once the file could not be written, shrunk or fully read. WriteCache puts
 * chosen bytes on disk without the engine, FreshEngine starts over between cases, and ReadCache
 * shows what the engine left behind. FileSizeLimit forces short writes and AllocationProbe makes
 * one allocation fail, so these paths are reached without a full disk or real memory exhaustion.
 */
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/AllocationProbe.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/support/FileSizeLimit.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A 32-byte header: the 16-character version text padded with 16 zero bytes. Any other first 32
// bytes make LoadCache reset the file to this header.
const std::string kHeader = std::string("Kestrovane 1.4.0") + std::string(16, '\0');

class CacheFileTest : public ComparerTest {
protected:
    std::string CachePath() const { return DataFile("cache.dat"); }
    std::string ReadCache() const {
        std::string bytes;
        kes::ReadWholeFile(CachePath(), bytes);
        return bytes;
    }
    void WriteCache(const std::string& bytes) const {
        // Truncates the file and writes the bytes directly, so a test can place any content, whole
        // or damaged, where LoadCache will read it.
        kes::UniqueFd fd(::open(CachePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.IsValid());
        ASSERT_EQ(kes::WriteAll(fd.Get(), bytes.data(), bytes.size()), 0);
    }
    // A record with tags, content and precise sections of the usual sizes.
    static FileRecord FullRecord(std::u16string_view path, const std::u16string& artist) {
        FileRecord record(path, 1);
        record.title = u"Title";
        record.artist = artist;
        record.album = u"Al";
        record.duration = 40000;
        record.bitRate = 128000;
        record.size = 123456;
        record.writeTime = 0x0102030405060708ull;
        record.skeleton.reserve(100);
        record.skeleton.resize(100);
        record.deflection.reserve(10);
        record.deflection.resize(10);
        record.spectrum.reserve(2048);
        record.spectrum.resize(2048);
        for (int i = 0; i < 2048; ++i) {
            record.spectrum[i] = static_cast<float>(i);
            if (i < 100) {
                record.skeleton[i] = 0.5f * static_cast<float>(i);
            }
            if (i < 10) {
                record.deflection[i] = -0.25f;
            }
        }
        record.bands = MakeBands(7, 314);
        return record;
    }
};

// Each int becomes one byte, so values above 127 such as 0xC4 go in as their low eight bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

TEST_F(CacheFileTest, GoldenBytesOfATagRecord) {
    FileRecord record(u"/a", 1);
    record.title = u"T";
    record.artist = u"";
    record.album = u"\u00C4";
    record.duration = 0x11223344;
    record.bitRate = 320000;
    record.size = 5;
    record.writeTime = 0x0807060504030201ull;
    std::vector<uint8_t> out;
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 8, out), 0); // 8 alone writes the tag section too
    // Flags as a 32-bit value, then each text as a 16-bit count of UTF-16 units followed by the
    // units. Duration, bit rate and size follow as 32-bit values, then the write time as 64 bits
    // and a four-byte end mark. 320000 is 0x4E200, stored as 00 E2 04 00.
    const std::string expected = Bytes({8,    0,    0,    0,    2, 0, '/', 0, 'a',  0, // flags, path
                                        1,    0,    'T',  0,    0, 0, 1,   0, 0xC4, 0, // title, artist, album
                                        0x44, 0x33, 0x22, 0x11,                        // duration
                                        0x00, 0xE2, 0x04, 0x00,                        // bit rate
                                        5,    0,    0,    0,                           // size
                                        1,    2,    3,    4,    5, 6, 7,   8, // write time, low half first
                                        0xFF, 0x45, 0x4E, 0x44});
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    // A change-time flag with no tag section to carry it fails.
    EXPECT_EQ(CComparer::BuildCacheRecord(record, 16, out), E_FAIL);

    // The change time follows the write time, low half first; without a tag section there is none.
    record.changeTime = 0x1112131415161718ull;
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 8 | kCacheChangeTime, out), 0);
    std::string withChange = expected;
    // The change time shows in the flag word as 16, beside the tag flag 8.
    withChange[0] = 8 | 16;
    withChange.insert(withChange.size() - 4, Bytes({0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}));
    EXPECT_EQ(std::string(out.begin(), out.end()), withChange);
    // Without a tag section the change-time flag is dropped from the record, and the build still
    // succeeds.
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 2 | kCacheChangeTime, out), 0);
    EXPECT_EQ(out[0], 2) << "no change time without the tag section";
}

// A record of an earlier build has no change time: it loads with none, so the next scan prepares the file
// anew; a later record's tag section replaces the change time with its own, also with none.
TEST_F(CacheFileTest, ChangeTimesLoadWithTheirTagSection) {
    FileRecord record = FullRecord(u"/x.mp3", u"A");
    record.changeTime = 0x0A0B0C0D01020304ull;
    std::vector<uint8_t> older, newer;
    // Flags 15 cover all four sections; the older record lacks only the change time.
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 15, older), 0);
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 15 | kCacheChangeTime, newer), 0);
    const struct {
        const char* what;
        std::string records;
        uint64_t changeTime;
    } cases[] = {{"older record", std::string(older.begin(), older.end()), 0},
                 {"newer record", std::string(newer.begin(), newer.end()), 0x0A0B0C0D01020304ull},
                 {"older after newer",
                  std::string(newer.begin(), newer.end()) + std::string(older.begin(), older.end()), 0},
                 {"newer after older",
                  std::string(older.begin(), older.end()) + std::string(newer.begin(), newer.end()),
                  0x0A0B0C0D01020304ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshEngine();
        WriteCache(kHeader + c.records);
        ASSERT_EQ(Comparer().LoadCache(), 0);
        ASSERT_TRUE(Comparer().VisitRecord(u"/x.mp3", [&](const FileRecord& r) {
            EXPECT_EQ(r.cached, 15u);
            EXPECT_EQ(r.changeTime, c.changeTime);
            EXPECT_EQ(r.spectrum.size(), 2048);
        }));
        // Nothing was cut off the file, so all its records were whole.
        EXPECT_EQ(ReadCache().size(), kHeader.size() + c.records.size()) << "every record was whole";
    }
}

TEST_F(CacheFileTest, RecordSizeFormula) {
    const FileRecord record = FullRecord(u"/music/song.mp3", u"Artist");
    std::vector<uint8_t> out;
    // 10 bytes of frame (4 for the flags, 2 for the path length, 4 for the end mark), plus the 15
    // units of the path.
    const size_t pathPart = 10 + 2 * 15;
    // 26 bytes of fixed tag fields: three text lengths (6), duration, bit rate and size (12) and
    // the write time (8). The units of "Title", "Artist" and "Al" are added on top.
    const size_t tags = 26 + 2 * (5 + 6 + 2);
    // Flag 8 adds nothing beyond the tags, so flags 9 give the same size as flags 1; flags 15 hold
    // every section.
    const struct {
        uint32_t flags;
        size_t size;
    } cases[] = {{1, pathPart + tags},
                 {9, pathPart + tags},
                 {2, pathPart + 8638},
                 {4, pathPart + 2 + 12 * 314},
                 {15, pathPart + tags + 8638 + 2 + 12 * 314}};
    for (const auto& c : cases) {
        ASSERT_EQ(CComparer::BuildCacheRecord(record, c.flags, out), 0);
        EXPECT_EQ(out.size(), c.size) << c.flags;
    }
    // The bands follow their length, band 0 first.
    ASSERT_EQ(CComparer::BuildCacheRecord(record, 4, out), 0);
    // With flags 4 the bands follow the path directly: their length sits at pathPart − 4, band 0
    // starts at pathPart − 2, and band 1 starts 314 bytes later.
    EXPECT_EQ(out[pathPart - 4] | out[pathPart - 3] << 8, 314);
    EXPECT_EQ(static_cast<int8_t>(out[pathPart - 2]), record.bands[0][0]);
    EXPECT_EQ(static_cast<int8_t>(out[pathPart - 2 + 314]), record.bands[1][0]);
}

TEST_F(CacheFileTest, HeaderIsWrittenOrReset) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {{"missing", ""},
                 {"ten bytes", "0123456789"},
                 {"another version", std::string("Kestrovane 1.3.0") + std::string(16, '\0') + "records"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshEngine();
        std::filesystem::remove(CachePath());
        if (!c.content.empty()) {
            WriteCache(c.content);
        }
        // In every case the file ends as the header alone, with no records loaded.
        ASSERT_EQ(Comparer().LoadCache(), 0);
        EXPECT_EQ(ReadCache(), kHeader);
        EXPECT_EQ(Comparer().GetRecordCount(), 0u);
    }
}

TEST_F(CacheFileTest, RecordsMergeAndTagSectionsReplaceAllTexts) {
    FileRecord tags = FullRecord(u"/x.mp3", u"Someone");
    FileRecord emptied = FullRecord(u"/x.mp3", u"");
    std::vector<uint8_t> first, second, third;
    ASSERT_EQ(CComparer::BuildCacheRecord(tags, 9, first), 0);
    ASSERT_EQ(CComparer::BuildCacheRecord(tags, 2, second), 0);
    // Three records for one path: tags with flag 8, then content, then tags again with an empty
    // artist.
    ASSERT_EQ(CComparer::BuildCacheRecord(emptied, 1, third), 0);
    WriteCache(kHeader + std::string(first.begin(), first.end()) + std::string(second.begin(), second.end()) +
               std::string(third.begin(), third.end()));
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Counters().CacheSize(), 1);
    ASSERT_TRUE(Comparer().VisitRecord(u"/x.mp3", [](const FileRecord& r) {
        // Flags combine as 9 | 2 | 1 = 11. Each later tag section replaces every text, and
        // lowerTitle is derived from the title.
        EXPECT_EQ(r.cached, 11u);
        EXPECT_EQ(r.artist, u""); // the later, emptied tag wins
        EXPECT_EQ(r.lowerTitle, u"title");
        EXPECT_EQ(r.spectrum.size(), 2048);
        EXPECT_EQ(r.spectrum[2047], 2047.0f);
        EXPECT_EQ(r.writeTime, 0x0102030405060708ull);
        EXPECT_EQ(r.checked.load(), 0);
    }));
}

// Damage that still reads as whole records: values no fingerprint can hold, tags no decoder delivers.
TEST_F(CacheFileTest, DamagedValuesAreLeftOutAndOverlongTagsCut) {
    FileRecord good = FullRecord(u"/x.mp3", u"Someone");
    FileRecord damaged = FullRecord(u"/x.mp3", u"Someone");
    // 65535 units still fit a 16-bit length, so the record reads as whole.
    damaged.title = std::u16string(65535, u'a');
    damaged.spectrum[5] = NAN;
    damaged.skeleton[0] = INFINITY;
    FileRecord after = FullRecord(u"/y.mp3", u"Other");
    std::vector<uint8_t> first, second, third;
    ASSERT_EQ(CComparer::BuildCacheRecord(good, 2, first), 0);
    ASSERT_EQ(CComparer::BuildCacheRecord(damaged, 11, second), 0);
    ASSERT_EQ(CComparer::BuildCacheRecord(after, 11, third), 0);
    WriteCache(kHeader + std::string(first.begin(), first.end()) + std::string(second.begin(), second.end()) +
               std::string(third.begin(), third.end()));
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Counters().CacheSize(), 2) << "the records after the damaged one still load";
    ASSERT_TRUE(Comparer().VisitRecord(u"/x.mp3", [](const FileRecord& r) {
        EXPECT_EQ(r.cached, 11u);
        EXPECT_EQ(r.title, std::u16string(255, u'a'));
        EXPECT_EQ(r.lowerTitle.size(), 255u);
        EXPECT_EQ(r.spectrum[5], 5.0f) << "the earlier, whole content stays";
        // The good record's skeleton[0] was 0.5 × 0; the infinity was never taken.
        EXPECT_EQ(r.skeleton[0], 0.0f);
    }));
    ASSERT_TRUE(Comparer().VisitRecord(u"/y.mp3", [](const FileRecord& r) { EXPECT_EQ(r.cached, 11u); }));
}

// Every cut of the last record loses that record alone, and the file is cut back to the records before it.
TEST_F(CacheFileTest, RecoversFromARecordCutAnywhere) {
    std::vector<uint8_t> good, last;
    ASSERT_EQ(CComparer::BuildCacheRecord(FullRecord(u"/good", u"A"), 15, good), 0);
    ASSERT_EQ(CComparer::BuildCacheRecord(FullRecord(u"/last", u"B"), 15, last), 0);
    const std::string prefix = kHeader + std::string(good.begin(), good.end());
    // A cut of 0 is a clean end after the good record; every other length stops inside the last
    // record.
    for (size_t cut = 0; cut < last.size(); ++cut) {
        FreshEngine();
        WriteCache(prefix + std::string(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(Comparer().LoadCache(), 0) << cut;
        ASSERT_EQ(Comparer().GetRecordCount(), 1u) << cut;
        // The cut-off bytes are removed from the file, leaving only the header and the good
        // record.
        ASSERT_EQ(ReadCache().size(), prefix.size()) << cut;
    }
    // A whole record loads; a damaged end mark or a foreign content length does not.
    FreshEngine();
    WriteCache(prefix + std::string(last.begin(), last.end()));
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 2u);
    std::string damaged = prefix + std::string(last.begin(), last.end());
    // Changing the final byte damages the end mark.
    damaged.back() = 'X';
    FreshEngine();
    WriteCache(damaged);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);

    FileRecord foreign(u"/foreign", 1);
    foreign.skeleton.reserve(3);
    foreign.skeleton.resize(3); // a skeleton of 3 values would be read past by the content score
    std::vector<uint8_t> odd;
    ASSERT_EQ(CComparer::BuildCacheRecord(foreign, 2, odd), 0);
    FreshEngine();
    WriteCache(prefix + std::string(odd.begin(), odd.end()));
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);
    // The rejected record is also cut off the file.
    EXPECT_EQ(ReadCache().size(), prefix.size());
}

TEST_F(CacheFileTest, AppendsGoBehindTheLastGoodRecord) {
    SetMethods(kMethodTags);
    const auto a = Tagged("a.syn", "Song", "Band");
    // Bytes that are no record are cut at load, so the append from ProcessFile lands right after
    // the header.
    WriteCache(kHeader + "garbage that is no record");
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    FreshEngine();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);
    Comparer().VisitRecord(a, [](const FileRecord& r) { EXPECT_EQ(r.title, u"Song"); });
    EXPECT_EQ(Comparer().ClearCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 0u);
    // Clearing leaves only the header in the file.
    EXPECT_EQ(ReadCache(), kHeader);
}

TEST_F(CacheFileTest, HeldExclusivelyAgainstASecondCopy) {
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const int other = ::open(CachePath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LoadCache holds an exclusive flock on the file, so a non-blocking second lock fails.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(CacheFileTest, AFailedAppendIsCutBackAndReported) {
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const FileRecord record = FullRecord(u"/x", u"A");
    ASSERT_EQ(Comparer().WriteData(record, 15), 0);
    const std::string before = ReadCache();
    // A size limit below the record: the write comes up short.
    HResult hr = S_OK;
    {
        // The record is far larger than 100 bytes (its content section alone is 8638), so this
        // write cannot finish.
        FileSizeLimit limit(before.size() + 100);
        ASSERT_TRUE(limit.IsSet());
        hr = Comparer().WriteData(record, 15);
    }
    EXPECT_EQ(hr, E_FAIL);
    // The partial append is cut back and the file is as it was.
    EXPECT_EQ(ReadCache(), before);
    EXPECT_NE(ReadLog().find("CComparer::WriteData:1220 failed"), std::string::npos);
    // With the limit gone, the same append succeeds; both records share one path and load as one.
    EXPECT_EQ(Comparer().WriteData(record, 15), 0);
    FreshEngine();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);
}

// Running out of memory says nothing about the records not read yet: the file is left whole and gets no
// appends this run.
TEST_F(CacheFileTest, OutOfMemoryWhileLoadingLeavesTheFileAlone) {
    std::string bytes = kHeader;
    for (const char16_t* path : {u"/one", u"/two", u"/three"}) {
        std::vector<uint8_t> record;
        ASSERT_EQ(CComparer::BuildCacheRecord(FullRecord(path, u"A"), 2, record), 0);
        bytes.append(record.begin(), record.end());
    }
    WriteCache(bytes);
    {
        AllocationProbe probe;
        // The second record's skeleton: 100 floats in a block rounded up to 64 bytes.
        probe.FailNth(448, 2);
        // Allocation fails on the second record; the first one stays loaded and the error is
        // returned.
        EXPECT_EQ(Comparer().LoadCache(), E_OUTOFMEMORY);
    }
    EXPECT_NE(ReadLog().find("CComparer::LoadCache:845 failed [-2147024882]"), std::string::npos);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);
    EXPECT_EQ(ReadCache(), bytes);
    // WriteData still reports success, although nothing is appended.
    EXPECT_EQ(Comparer().WriteData(FullRecord(u"/four", u"B"), 15), 0);
    EXPECT_EQ(ReadCache(), bytes) << "no append after an incomplete load";

    FreshEngine();
    // With memory available again, a new load reads all three records.
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 3u);
}

// A cache whose header could not be written takes no appends: they would go over the header.
TEST_F(CacheFileTest, AFailedLoadKeepsNoFileForAppends) {
    ASSERT_EQ(::mkfifo(CachePath().c_str(), 0600), 0); // opens, but cannot be written at a position
    // The header cannot be written, so LoadCache fails. WriteData then reports success with
    // nothing written.
    EXPECT_EQ(Comparer().LoadCache(), E_FAIL);
    EXPECT_NE(ReadLog().find("CComparer::LoadCache:820 failed"), std::string::npos);
    EXPECT_EQ(Comparer().WriteData(FullRecord(u"/x", u"A"), 15), 0);
    EXPECT_EQ(ReadLog().find("CComparer::WriteData:1220"), std::string::npos) << "nothing was written";
}

// A clear that cannot cut the file closes the cache: appends behind the header would leave the old
// records' tail readable again at the next load.
TEST_F(CacheFileTest, AClearThatCannotCutTheFileClosesTheCache) {
    // The cache is a memory file reached through a link; a seal then refuses to shrink it.
    kes::UniqueFd memory(::memfd_create("cache", MFD_ALLOW_SEALING | MFD_CLOEXEC));
    ASSERT_TRUE(memory.IsValid());
    // /proc/self/fd names the memory file, so the cache path leads to it.
    ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(memory.Get())).c_str(), CachePath().c_str()), 0);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().WriteData(FullRecord(u"/old", u"A"), 15), 0);
    const std::string before = ReadCache();
    ASSERT_GT(before.size(), kHeader.size());
    // From here on the memory file cannot be made smaller, so the cut that clearing needs fails.
    ASSERT_EQ(::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK), 0);

    EXPECT_EQ(Comparer().ClearCache(), E_FAIL);
    EXPECT_NE(ReadLog().find("CComparer::ClearCache:1190 failed"), std::string::npos);
    // The failed clear closed the cache, so the append reports success and the file keeps the old
    // bytes.
    EXPECT_EQ(Comparer().WriteData(FullRecord(u"/new", u"B"), 1), 0);
    EXPECT_EQ(ReadCache(), before);
    // Removes the link only, not the memory file it points to.
    std::filesystem::remove(CachePath());
}

} // namespace
