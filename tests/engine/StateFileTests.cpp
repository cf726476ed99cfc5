/*
 * Exercises CStateFile, which keeps records after a fixed header and guards the file with a lock
 * file. The tests cover what Open makes of a missing, damaged, foreign or oversized file, and how
 * a damaged file is kept aside in numbered copies when the next truncating save takes its name.
 * They also cover reads and skips that fail past the end, fields that cross the mapping window,
 * in-place overwrites, and writes that fail under a file-size limit. Each test drives the
 * fixture's one CStateFile through Open or Reset, then Read, Skip or Write, then Close. Only after
 * that does it compare the bytes on disk and the collected log text.
 */
#include "StateTestSupport.h"
#include "engine/state/DamagedCopies.h"
#include "engine/state/StateFile.h"

#include <fcntl.h>
#include <numeric>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kes::test::Bytes;
using kes::test::ReadBytes;
using kes::test::StateHeader;
using kes::test::WriteBytes;

class StateFileTest : public kes::test::StateFolderTest {
protected:
    // Returns a reference, so every call in a test acts on the same CStateFile and its open
    // session.
    CStateFile& File() { return m_stateFile; }
};

// Deterministic bytes that differ between fields. i * 7 alone repeats every 256 bytes, so the i >>
// 9 term shifts each 512-byte block. With seed 1, byte 0 is 1, byte 1 is 8, and byte 512 is (1 +
// 3584 + 1) mod 256 = 2 rather than a repeat of byte 0.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    }
    return bytes;
}

// A missing file is created by Open, and a 4-byte read then fails because nothing follows the
// header.
TEST_F(StateFileTest, MissingFileIsCreatedWithTheHeaderAndNoRecords) {
    ASSERT_EQ(File().Open(), S_OK);
    uint32_t kind = 0;
    EXPECT_EQ(File().Read(&kind, sizeof kind), E_FAIL);
    // The header is 1024 bytes: a header-sized junk file below is logged as 1024 bytes dropped,
    // and a 10-byte save makes a 1034-byte file.
    EXPECT_EQ(ReadBytes(StatePath()), StateHeader());
    File().Close();
    EXPECT_EQ(ReadBytes(StatePath()), StateHeader());
}

// For every content, Open succeeds with no records and leaves the file as it was. The first
// truncating save then writes a fresh file, moves the old bytes to ".damaged.1" and logs it, and a
// second save makes no further copy. An empty file counts as a first start: no log and no copy.
TEST_F(StateFileTest, DamagedOrForeignFilesStartEmpty) {
    Bytes trailingJunk = StateHeader();
    // The rest of this header stays valid, so only the changed byte makes it foreign; all 1024
    // bytes are logged as dropped.
    trailingJunk[25] = 'x'; // the magic is NUL-padded to 32 bytes
    Bytes shortHeader = StateHeader();
    // 1000 bytes is less than the 1024-byte header, so it is logged as too short rather than as a
    // wrong header.
    shortHeader.resize(1000);
    Bytes foreign = Pattern(3000, 1);
    Bytes wrongVersion = StateHeader();
    // Byte 20 set to '2' is what this case names another version.
    wrongVersion[20] = '2';
    // Padding to 1500 bytes shows that the log counts every byte of the file, not just the header.
    wrongVersion.resize(1500, 0xAB);
    // `logged`: what the log says was dropped; an empty file is a first start and says nothing.
    const struct {
        const char* name;
        Bytes content;
        const char* logged;
    } cases[] = {
        {"empty", {}, nullptr},
        {"a few bytes", {'K', 'e', 's'}, "shorter than its header: all 3 bytes dropped"},
        {"header cut short", shortHeader, "shorter than its header: all 1000 bytes dropped"},
        {"foreign", foreign, "no state file header: all 3000 bytes dropped"},
        {"other version", wrongVersion, "no state file header: all 1500 bytes dropped"},
        {"junk after the magic", trailingJunk, "no state file header: all 1024 bytes dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(StatePath(), c.content);
        const size_t logBefore = Logs().size();
        // Removes the previous case's copy, so any copy this case makes is found at number 1, and
        // the empty case can show that none is made.
        std::filesystem::remove(StatePath() + ".damaged.1");
        // Open reports S_OK for every content here; damage shows only as an empty record area.
        ASSERT_EQ(File().Open(), S_OK);
        uint8_t byte = 0;
        EXPECT_EQ(File().Read(&byte, 1), E_FAIL);
        File().Close();
        // Left as it was until a save takes the name; then kept aside once.
        EXPECT_EQ(ReadBytes(StatePath()), c.content.empty() ? StateHeader() : c.content);
        // Reset(true), a 4-byte write and Close together are the save that takes the damaged
        // file's name.
        ASSERT_EQ(File().Reset(true), S_OK);
        ASSERT_EQ(File().Write(4, "abcd"), S_OK);
        File().Close();
        // The saved file is the header plus the four written bytes, whatever it held before.
        Bytes saved = StateHeader();
        saved.insert(saved.end(), {'a', 'b', 'c', 'd'});
        EXPECT_EQ(ReadBytes(StatePath()), saved);
        // Only what this case logged, counted from logBefore.
        const std::string logged = Logs().substr(logBefore);
        if (c.logged == nullptr) {
            EXPECT_EQ(logged, "");
            EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.1"));
        } else {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
            // The log records a failed Open even though Open returned S_OK.
            EXPECT_NE(logged.find("CStateFile::Open:137 failed"), std::string::npos) << logged;
            // The copy holds the case's original bytes, not the header.
            EXPECT_EQ(ReadBytes(StatePath() + ".damaged.1"), c.content);
            EXPECT_NE(logged.find("state.dat: the damaged file is kept as " + StatePath() + ".damaged.1"),
                      std::string::npos)
                << logged;
            // Once: the next save replaces the good file it wrote.
            File().Reset(true);
            File().Write(4, "efgh");
            File().Close();
            EXPECT_EQ(ReadBytes(StatePath() + ".damaged.1"), c.content);
            // No second copy: the file this save replaced was the good one the first save wrote.
            EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.2"));
        }
    }
}

// Each damaged file is kept in a copy of its own, so a second damaged load never replaces the first one's;
// only the newest few stay, and a copy an earlier version kept without a number is the oldest.
TEST_F(StateFileTest, EveryDamagedFileIsKeptInANumberedCopyOfItsOwn) {
    // An unnumbered copy stands for one an earlier version kept; by the end it must be gone as the
    // oldest.
    WriteBytes(StatePath() + ".damaged", {'o', 'l', 'd'});
    std::vector<Bytes> damaged;
    // One more damaged load than kKeptDamagedCopies. With the unnumbered copy that makes
    // kKeptDamagedCopies + 2 copies, so exactly two must be removed, as the two log checks at the
    // end expect.
    for (size_t i = 0; i <= kKeptDamagedCopies; ++i) {
        SCOPED_TRACE(i);
        // Sizes 10 + i keep every damaged file different from the others.
        damaged.push_back(Pattern(10 + i, static_cast<uint8_t>(i)));
        WriteBytes(StatePath(), damaged.back());
        const size_t logBefore = Logs().size();
        // Reset(true) keeps a damaged file aside even without an Open before it.
        ASSERT_EQ(File().Reset(true), S_OK);
        File().Close();
        // Each new copy here takes number i + 1, after the highest number already there.
        const std::string copy = StatePath() + ".damaged." + std::to_string(i + 1);
        EXPECT_EQ(ReadBytes(copy), damaged.back());
        EXPECT_NE(Logs().substr(logBefore).find("state.dat: the damaged file is kept as " + copy),
                  std::string::npos);
    }
    // The unnumbered copy and copy 1 are the two oldest, and both are gone.
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.1"));
    // Copies 2 to kKeptDamagedCopies + 1 hold damaged[1] onward, each under its own number.
    for (size_t i = 1; i <= kKeptDamagedCopies; ++i) {
        EXPECT_EQ(ReadBytes(StatePath() + ".damaged." + std::to_string(i + 1)), damaged[i]);
    }
    const std::string logs = Logs();
    EXPECT_NE(logs.find("state.dat.damaged: the oldest damaged copy removed"), std::string::npos);
    EXPECT_NE(logs.find("state.dat.damaged.1: the oldest damaged copy removed"), std::string::npos);
}

// A copy numbered with the largest number there is (only a damaged or foreign name can be) must not make
// the next number wrap to the unnumbered name and replace that copy: the copies are numbered afresh in
// their order, none is lost, and the new one comes last.
TEST_F(StateFileTest, TheCopyNumberNeverWrapsOntoAnotherCopy) {
    // 18446744073709551615 is the largest uint64_t (2^64 − 1); adding one would wrap to 0, the
    // unnumbered name.
    const std::string top = StatePath() + ".damaged.18446744073709551615";
    WriteBytes(StatePath() + ".damaged", {'o', 'l', 'd'});
    WriteBytes(StatePath() + ".damaged.7", {'s', 'e', 'v', 'e', 'n'});
    WriteBytes(top, {'t', 'o', 'p'});
    const Bytes damaged = Pattern(10, 3);
    WriteBytes(StatePath(), damaged);
    // This truncating reset keeps the damaged state.dat aside.
    ASSERT_EQ(File().Reset(true), S_OK);
    File().Close();
    // Renumbered in their order: the unnumbered copy stays, 7 becomes 1, the top copy becomes 2,
    // and the new copy takes 3.
    EXPECT_EQ(ReadBytes(StatePath() + ".damaged"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(StatePath() + ".damaged.1"), (Bytes{'s', 'e', 'v', 'e', 'n'}));
    EXPECT_EQ(ReadBytes(StatePath() + ".damaged.2"), (Bytes{'t', 'o', 'p'}));
    EXPECT_EQ(ReadBytes(StatePath() + ".damaged.3"), damaged);
    // The old numbered names are gone, so no copy exists under two names.
    EXPECT_FALSE(std::filesystem::exists(top));
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.7"));
}

// Reset(true) cuts a 5000-byte file back to its header. After a 10-byte write the file is 1024 +
// 10 bytes, with none of the stale 0x11 bytes left.
TEST_F(StateFileTest, FileEndsRightAfterTheLastRecordWritten) {
    WriteBytes(StatePath(), [] {
        Bytes b = StateHeader();
        // 3976 bytes of 0x11 follow the header.
        b.resize(5000, 0x11);
        return b;
    }());
    ASSERT_EQ(File().Reset(true), S_OK);
    const char ten[] = "0123456789";
    ASSERT_EQ(File().Write(10, ten), S_OK);
    File().Close();
    const Bytes on = ReadBytes(StatePath());
    ASSERT_EQ(on.size(), 1034u);
    // ten holds 11 chars including its NUL; only the first 10 were written and are compared.
    EXPECT_TRUE(std::equal(on.begin() + 1024, on.end(), ten));
    // No file named after the state path plus ".tmp" remains after Close.
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".tmp"));
}

// Failed reads and skips leave the position where it was and write nothing to the log.
TEST_F(StateFileTest, ReadsPastTheEndFailWithoutMovingOrLogging) {
    ASSERT_EQ(File().Reset(true), S_OK);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(File().Write(6, six), S_OK);
    // Reset(false) returns to the first record without dropping any.
    ASSERT_EQ(File().Reset(false), S_OK);
    uint8_t buffer[8] = {};
    // 8 and 7 both exceed the 6 bytes there; afterwards Remaining still reports all 6.
    EXPECT_EQ(File().Read(buffer, 8), E_FAIL);
    EXPECT_EQ(File().Skip(7), E_FAIL);
    EXPECT_EQ(File().Remaining(), 6u);
    // Skipping 2 and reading 4 uses up the 6 bytes exactly, reading the values 3 to 6.
    ASSERT_EQ(File().Skip(2), S_OK);
    ASSERT_EQ(File().Read(buffer, 4), S_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(File().Read(buffer, 1), E_FAIL);
    // A zero-length read succeeds even at the end.
    EXPECT_EQ(File().Read(buffer, 0), S_OK);
    EXPECT_EQ(Logs().find("CStateFile"), std::string::npos);
}

// Fields that straddle the window's edge, and one larger than the whole window, written and read back
// within one session and after reopening.
TEST_F(StateFileTest, FieldsAcrossAndBeyondTheWindowRoundTrip) {
    // The header plus toEdge ends 3 bytes before file offset kWindowSize, so the 10-byte field
    // after it has 3 bytes before that offset and 7 after.
    const size_t toEdge = CStateFile::kWindowSize - 1024 - 3;
    const std::vector<Bytes> fields = {Pattern(toEdge, 1), Pattern(10, 2), Pattern(200000, 3),
                                       Pattern(CStateFile::kWindowSize, 4), Pattern(1, 5)};
    ASSERT_EQ(File().Reset(true), S_OK);
    Bytes expected;
    for (const Bytes& field : fields) {
        ASSERT_EQ(File().Write(field.size(), field.data()), S_OK);
        expected.insert(expected.end(), field.begin(), field.end());
    }
    // Pass 0 reads back in the session that wrote the fields. Pass 0 ends with Close, so pass 1's
    // Reset(false) reads the reopened file.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "same session" : "reopened");
        ASSERT_EQ(File().Reset(false), S_OK);
        for (const Bytes& field : fields) {
            Bytes back(field.size());
            ASSERT_EQ(File().Read(back.data(), back.size()), S_OK);
            EXPECT_EQ(back, field);
        }
        uint8_t extra = 0;
        EXPECT_EQ(File().Read(&extra, 1), E_FAIL);
        File().Close();
        // Records() is the fields back to back, with nothing between them.
        EXPECT_EQ(Records(), expected);
    }
}

// Writing without a truncating reset overwrites in place and keeps the records around it.
TEST_F(StateFileTest, OverwritingInPlaceKeepsTheOtherRecords) {
    // 70000 record bytes; the patch covers record bytes 65000 to 65999 and leaves 4000 after it.
    WriteState(Pattern(70000, 9));
    // Skip moves within existing records, and the Write that follows replaces bytes rather than
    // inserting them.
    ASSERT_EQ(File().Skip(65000), S_OK);
    const Bytes patch = Pattern(1000, 200);
    ASSERT_EQ(File().Write(patch.size(), patch.data()), S_OK);
    Bytes expected = Pattern(70000, 9);
    // The file stays 70000 bytes long: the old pattern with the patch in place.
    std::copy(patch.begin(), patch.end(), expected.begin() + 65000);
    File().Close();
    EXPECT_EQ(Records(), expected);
}

// A file one byte over kSizeLimit opens with no records and is left as it was. The next truncating
// save keeps it aside whole and logs its exact size.
TEST_F(StateFileTest, FileAboveOneGibibyteOpensEmptyAndIsKeptAsideAtTheNextSave) {
    WriteState(kes::test::RecordBytes().U32(6).Str(u"a.mp3").Get());
    constexpr uint64_t kLength = CStateFile::kSizeLimit + 1;
    // truncate extends the file without writing data, and the extension reads as zeros.
    ASSERT_EQ(::truncate(StatePath().c_str(), static_cast<off_t>(kLength)), 0); // sparse
    ASSERT_EQ(File().Open(), S_OK);
    uint32_t kind = 0;
    EXPECT_EQ(File().Read(&kind, sizeof kind), E_FAIL);
    File().Close();
    // Open and Close neither shrank nor rewrote the oversized file.
    EXPECT_EQ(std::filesystem::file_size(StatePath()), kLength);
    ASSERT_EQ(File().Reset(true), S_OK);
    File().Close();
    EXPECT_EQ(ReadBytes(StatePath()), StateHeader());
    // The copy keeps the full kSizeLimit + 1 length.
    EXPECT_EQ(std::filesystem::file_size(StatePath() + ".damaged.1"), kLength);
    EXPECT_NE(Logs().find(std::to_string(CStateFile::kSizeLimit + 1) +
                          " bytes, more than a state file holds: every record dropped"),
              std::string::npos);
}

// At exactly kSizeLimit the file is accepted: Remaining counts everything past the 1024-byte
// header, including the zero-filled extension.
TEST_F(StateFileTest, FileOfExactlyOneGibibyteKeepsItsRecords) {
    WriteState(kes::test::RecordBytes().U32(6).Get());
    ASSERT_EQ(::truncate(StatePath().c_str(), static_cast<off_t>(CStateFile::kSizeLimit)), 0);
    ASSERT_EQ(File().Open(), S_OK);
    EXPECT_EQ(File().Remaining(), CStateFile::kSizeLimit - 1024);
    File().Close();
    EXPECT_EQ(std::filesystem::file_size(StatePath()), CStateFile::kSizeLimit);
}

// While another descriptor holds the lock file, Open fails and Write fails without a session. Once
// the lock is released, Open succeeds.
TEST_F(StateFileTest, SecondRunningCopyCannotOpen) {
    // flock locks belong to the open file description, so this second descriptor conflicts with
    // Open's lock just as another process would.
    const kes::UniqueFd other(::open((StatePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(other.IsValid());
    ASSERT_EQ(::flock(other.Get(), LOCK_EX), 0);
    EXPECT_EQ(File().Open(), E_FAIL);
    EXPECT_EQ(File().Write(1, "x"), E_FAIL);
    // The bracketed number is E_FAIL printed as a signed 32-bit value.
    EXPECT_NE(Logs().find("CStateFile::Open:127 failed [-2147467259]"), std::string::npos);
    EXPECT_NE(Logs().find("CStateFile::Write:235 failed [-2147467259]"), std::string::npos);
    ASSERT_EQ(::flock(other.Get(), LOCK_UN), 0);
    EXPECT_EQ(File().Open(), S_OK);
}

// A file-size limit stands in for a full disk: the write fails with an error (SIGXFSZ ignored, as a
// full disk raises no signal with pwrite), the failure is logged and the previous file stays whole.
TEST_F(StateFileTest, FailedWriteIsLoggedAndKeepsThePreviousFile) {
    const Bytes previous = kes::test::RecordBytes().U32(6).Str(u"kept.mp3").Get();
    WriteState(previous);
    // fork keeps the file-size limit and the ignored SIGXFSZ inside the child; the parent checks
    // the disk after the child exits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The loop can write far more than 200000 bytes: the header plus 7 chunks is already 1024
        // + 210000 = 211024.
        const rlimit limit{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code bits: 1 means the reset failed, 2 means no write failed with E_FAIL within
        // 100, and 4 means a write succeeded after the failure.
        int code = File().Reset(true) == S_OK ? 0 : 1;
        const Bytes chunk = Pattern(30000, 1);
        HResult hr = S_OK;
        int writes = 0;
        while (hr == S_OK && writes < 100) {
            hr = File().Write(chunk.size(), chunk.data());
            ++writes;
        }
        if (hr != E_FAIL || writes >= 100) {
            code |= 2;
        }
        if (File().Write(1, "x") != E_FAIL) {
            code |= 4; // the session stays failed
        }
        // Closing after the failure must not replace the previous file.
        File().Close();
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without SIG_IGN, going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the
    // process.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Records(), previous);
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".tmp"));
    EXPECT_NE(Logs().find("CStateFile::Remap:176 failed [-2147467259]"), std::string::npos);
    EXPECT_NE(Logs().find("System error [27]"), std::string::npos) << Logs(); // EFBIG
}

} // namespace
