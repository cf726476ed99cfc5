#include "StateTestSupport.h"
#include "engine/state/StateJob.h"
#include "tests/engine/HeldPairs.h"
#include "tests/support/FatLook.h"
#include "tests/support/MountNamespace.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>

// Whether a file missing at a start was deleted from the drive the scan saw, or only looks so because
// another drive, or another folder, is where the scanned one was.

namespace {

using kes::test::Bytes;

class HeldResults final : public IStateAnalysis {
public:
    HResult SaveState(IStateRecordSink& saver) override {
        for (const StateAnalysisData& result : results) {
            if (saver.AddAnalyzeData(result) != S_OK) {
                break;
            }
        }
        return S_OK;
    }
    HResult AddResult(const StateAnalysisData& result) override {
        results.push_back(result);
        return S_OK;
    }
    std::vector<StateAnalysisData> results;
};

// The rows of the results and analysis tabs.
struct Rows {
    std::vector<PairRecord> pairs;
    std::vector<StateAnalysisData> results;
    bool operator==(const Rows&) const = default;
};

void PrintTo(const Rows& rows, std::ostream* out) {
    for (const PairRecord& pair : rows.pairs) {
        *out << "\n  pair " << kes::Utf16ToUtf8(pair.path1) << " | " << kes::Utf16ToUtf8(pair.path2);
    }
    for (const StateAnalysisData& result : rows.results) {
        *out << "\n  result " << kes::Utf16ToUtf8(result.path);
    }
}

// One run of the program: its load at the start, then its saves, which know what the load kept in doubt.
class ProgramRun {
public:
    explicit ProgramRun(CStateFile& file) : m_file(file) {}

    Rows Load() {
        HeldPairs pairs;
        HeldResults results;
        CStateLoader loader(m_file, {nullptr, nullptr, &pairs, &results}, nullptr);
        loader.KeepDoubtsIn(&m_doubts);
        loader.Run();
        return {pairs.pairs, results.results};
    }
    bool Save(const Rows& rows) {
        HeldPairs pairs;
        HeldResults results;
        pairs.pairs = rows.pairs;
        results.results = rows.results;
        CStateSaver saver(m_file, {nullptr, nullptr, &pairs, &results}, nullptr);
        saver.CarryDoubtsFrom(&m_doubts);
        return saver.Run() == S_OK;
    }

private:
    CStateFile& m_file;
    CFolderDoubts m_doubts;
};

StateAnalysisData ResultOf(const std::u16string& path) {
    StateAnalysisData result;
    result.path = path;
    result.block.fill(static_cast<uint8_t>(path.size()));
    return result;
}

bool WriteFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, 'x');
    return static_cast<bool>(out.flush());
}

using FolderProofTest = kes::test::StateFolderTest;

// Drive A at a fixed folder, the program closed, drive B mounted there, start; then A again. Two tmpfs
// mounted one after the other get the same device number and top folder inode here (on most systems),
// and B's files are made in A's order with A's names, so that their inodes repeat too, and one of them
// even keeps A's write time: only a file of A as A held it tells A. Every row of A stays while B is
// there, through a save; all are whole when A is back; a file deleted from A loses exactly its rows.
TEST_F(FolderProofTest, AnotherDriveAtTheSameFolderKeepsTheRowsOfTheScannedOne) {
    const std::string point = m_folder + "/mnt";
    const std::string holder = m_folder + "/drive-a";
    const std::string ids = m_folder + "/ids";
    std::filesystem::create_directory(point);
    std::filesystem::create_directory(holder);
    const std::u16string at = kes::Utf8ToUtf16(point);
    const std::array<std::u16string, 5> files = {at + u"/a.mp3", at + u"/b.mp3", at + u"/c.mp3",
                                                 at + u"/sub/d.mp3", at + u"/sub/e.mp3"};
    const std::u16string& a = files[0];
    const std::u16string& b = files[1];
    const std::u16string& c = files[2];
    const std::u16string& d = files[3];
    const std::u16string& e = files[4];
    const Rows all{{{a, 1, b, 1, 1, 1, 1},
                    {a, 1, c, 1, 1, 1, 1},
                    {b, 1, c, 1, 1, 1, 1},
                    {d, 1, e, 1, 1, 1, 1},
                    {c, 1, e, 1, 1, 1, 1},
                    {a, 1, d, 1, 1, 1, 1}},
                   {ResultOf(c), ResultOf(e), ResultOf(a)}};
    const auto narrow = [](const std::u16string& path) { return kes::Utf16ToUtf8(path); };
    // A's files, or B's: the same names made in the same order; B lacks c.mp3 and sub/e.mp3, and its
    // a.mp3 has A's write time.
    const auto fill = [&](bool drive, const struct timespec* aWritten) {
        std::filesystem::create_directory(point + "/sub");
        bool made = true;
        for (const std::u16string& file : files) {
            if (drive || (file != c && file != e)) {
                made = WriteFile(narrow(file), 1000) && made;
            }
        }
        if (aWritten != nullptr) {
            const struct timespec times[2] = {*aWritten, *aWritten};
            made = ::utimensat(AT_FDCWD, narrow(a).c_str(), times, 0) == 0 && made;
        }
        return made;
    };
    const auto tmpfs = [](const std::string& where) {
        return ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=1m") == 0;
    };
    const auto idsOf = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    };
    const Rows withoutC{{all.pairs[0], all.pairs[3], all.pairs[5]}, {all.results[1], all.results[2]}};
    const int failed = kes::test::InMountNamespace([&] {
        int steps = 0;
        const auto step = [&steps](int bit, bool done) { steps |= done ? 0 : 1 << bit; };
        const auto start = [&] { return ProgramRun(m_stateFile); };
        // A mounted at the folder, scanned and saved; unmounted for good (its content goes); B there.
        if (!tmpfs(point)) {
            return kes::test::kNoMountNamespace;
        }
        step(0, fill(true, nullptr));
        struct stat aInfo {};
        step(1, ::stat(narrow(a).c_str(), &aInfo) == 0);
        step(2, start().Save(all));
        const std::string aIds = idsOf(point);
        step(3, ::umount(point.c_str()) == 0 && tmpfs(point) && fill(false, &aInfo.st_mtim));
        std::ofstream(ids) << aIds << ' ' << idsOf(point);
        {
            ProgramRun withB = start();
            step(4, withB.Load() == all);
            step(5, withB.Save(all));
        }
        step(6, start().Load() == all); // a second start with B
        step(7, ::umount(point.c_str()) == 0);

        // A kept mounted elsewhere while B is at the folder, so that it can come back.
        step(8, tmpfs(holder) && ::mount(holder.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    fill(true, nullptr) && ::stat(narrow(a).c_str(), &aInfo) == 0);
        step(9, start().Save(all));
        step(10, ::umount(point.c_str()) == 0 && tmpfs(point) && fill(false, &aInfo.st_mtim));
        for (int bit : {11, 13}) { // two starts with B, each saving
            ProgramRun withB = start();
            step(bit, withB.Load() == all);
            step(bit + 1, withB.Save(all));
        }
        step(15, ::umount(point.c_str()) == 0 &&
                     ::mount(holder.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0);
        {
            ProgramRun withA = start();
            step(16, withA.Load() == all); // A is back: whole
            step(17, withA.Save(all));
        }
        step(18, std::filesystem::remove(narrow(c)));
        step(19, start().Load() == withoutC);
        ::umount(point.c_str());
        ::umount(holder.c_str());
        return steps;
    });
    if (failed == kes::test::kNoMountNamespace) {
        GTEST_SKIP() << "the system refuses a tmpfs mounted in a user and mount namespace";
    }
    EXPECT_EQ(failed, 0) << "failed steps (bits)";
    std::string aIds;
    std::string bIds;
    std::ifstream(ids) >> aIds >> bIds;
    std::cout << "drive A's folder " << aIds << ", drive B's after it " << bIds
              << (aIds == bIds ? ": the same device and inode\n" : "\n");
    RecordProperty("same_device_and_inode", aIds == bIds ? "yes" : "no");
}

// Without mounts: the folder moved away and another made at its path with two of its three names, as
// another drive would show them. The rows stay through two starts, each saving: the saves carry the first
// folder's proof rather than one made of the other's files, which would prove c.mp3 deleted at the next
// start. The first folder back, with c.mp3 deleted meanwhile: its rows stay once (they may be the other
// drive's), and go at the start after.
TEST_F(FolderProofTest, AnotherFolderWithTheSameNamesKeepsTheRowsUntilTheFirstIsBack) {
    const std::string music = m_folder + "/music";
    const std::string away = m_folder + "/music.away";
    std::filesystem::create_directory(music);
    const std::u16string folder = kes::Utf8ToUtf16(music);
    const std::u16string a = folder + u"/a.mp3";
    const std::u16string b = folder + u"/b.mp3";
    const std::u16string c = folder + u"/c.mp3";
    for (const std::u16string* file : {&a, &b, &c}) {
        ASSERT_TRUE(WriteFile(kes::Utf16ToUtf8(*file), 10));
    }
    const Rows all{{{a, 1, b, 1, 1, 1, 1}, {b, 1, c, 1, 1, 1, 1}, {a, 1, c, 1, 1, 1, 1}}, {ResultOf(c)}};
    struct stat saw {};
    ASSERT_EQ(::stat(music.c_str(), &saw), 0);
    ASSERT_TRUE(ProgramRun(m_stateFile).Save(all));

    std::filesystem::rename(music, away);
    std::filesystem::create_directory(music);
    ASSERT_TRUE(WriteFile(kes::Utf16ToUtf8(a), 10));
    ASSERT_TRUE(WriteFile(kes::Utf16ToUtf8(b), 10));
    const Bytes carried = kes::test::RecordBytes()
                              .U32(19)
                              .Str(folder)
                              .U64(static_cast<uint64_t>(saw.st_dev))
                              .U64(static_cast<uint64_t>(saw.st_ino))
                              .Get();
    for (const char* start : {"first start with the other folder", "second start with the other folder"}) {
        SCOPED_TRACE(start);
        ProgramRun run(m_stateFile);
        EXPECT_EQ(run.Load(), all);
        ASSERT_TRUE(run.Save(all));
        const Bytes records = Records();
        EXPECT_NE(std::search(records.begin(), records.end(), carried.begin(), carried.end()), records.end())
            << "the first folder's proof is carried";
    }

    std::filesystem::remove_all(music);
    std::filesystem::rename(away, music);
    std::filesystem::remove(kes::Utf16ToUtf8(c));
    {
        ProgramRun back(m_stateFile);
        EXPECT_EQ(back.Load(), all) << "the first folder is back: c.mp3 may be the other's";
        ASSERT_TRUE(back.Save(all));
    }
    EXPECT_EQ(ProgramRun(m_stateFile).Load(), (Rows{{all.pairs[0]}, {}})) << "the start after";
}

// A FAT or exFAT stick keeps no change time of its own, and numbers its files afresh at each mount: a second
// stick at the same folder holding copies of the first one's files, made with their times kept, shows them
// as the first stick did. Its files prove nothing, so the rows of a file missing from the copy stay; so do
// those of a file deleted from the first stick, which nothing on it tells from a copy (toward keeping).
TEST_F(FolderProofTest, ACopyStickAtTheSameFolderProvesNothing) {
    const std::string stick = m_folder + "/stick";
    const std::string away = m_folder + "/first-stick";
    std::filesystem::create_directory(stick);
    std::filesystem::create_directory(away);
    const CFatLook fat(stick);
    const std::u16string at = kes::Utf8ToUtf16(stick);
    const std::array<std::u16string, 5> files = {at + u"/a.mp3", at + u"/b.mp3", at + u"/c.mp3",
                                                 at + u"/d.mp3", at + u"/e.mp3"};
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(WriteFile(kes::Utf16ToUtf8(files[i]), 10 + i));
    }
    const Rows all{{{files[0], 1, files[2], 1, 1, 1, 1},
                    {files[1], 1, files[2], 1, 1, 1, 1},
                    {files[3], 1, files[4], 1, 1, 1, 1}},
                   {ResultOf(files[2])}};
    ASSERT_TRUE(ProgramRun(m_stateFile).Save(all));

    // The first stick out, the copy in: every file but c.mp3, with its times.
    for (const std::u16string& file : files) {
        const std::string path = kes::Utf16ToUtf8(file);
        const std::string kept = away + "/" + std::filesystem::path(path).filename().string();
        std::filesystem::rename(path, kept);
        if (file == files[2]) {
            continue;
        }
        std::filesystem::copy_file(kept, path);
        struct stat times {};
        ASSERT_EQ(::stat(kept.c_str(), &times), 0);
        const struct timespec keep[2] = {times.st_atim, times.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), keep, 0), 0);
    }
    {
        ProgramRun copy(m_stateFile);
        EXPECT_EQ(copy.Load(), all) << "the copy proves nothing";
        ASSERT_TRUE(copy.Save(all));
    }

    // The first stick back without c.mp3.
    for (const std::u16string& file : files) {
        const std::string path = kes::Utf16ToUtf8(file);
        std::filesystem::remove(path);
        if (file != files[2]) {
            std::filesystem::rename(away + "/" + std::filesystem::path(path).filename().string(), path);
        }
    }
    EXPECT_EQ(ProgramRun(m_stateFile).Load(), all) << "the first stick back, c.mp3 deleted from it";
}

// A file of the previous version records folders without their files: it proves nothing, so a file deleted
// while the program was closed keeps its rows at the first start; the save then records the folder with its
// files, and the next start lets them go.
TEST_F(FolderProofTest, AFileOfThePreviousVersionKeepsADeletedFileOnceThenLetsItGo) {
    const std::string music = m_folder + "/music";
    std::filesystem::create_directory(music);
    const std::u16string folder = kes::Utf8ToUtf16(music);
    const std::u16string a = folder + u"/a.mp3";
    const std::u16string b = folder + u"/b.mp3";
    ASSERT_TRUE(WriteFile(kes::Utf16ToUtf8(a), 10));
    struct stat saw {};
    ASSERT_EQ(::stat(music.c_str(), &saw), 0);
    m_stateFile.Close();
    WriteState(kes::test::RecordBytes()
                   .U32(8)
                   .Str(a)
                   .U32(1)
                   .Str(b)
                   .U32(1)
                   .F32(1)
                   .F32(1)
                   .F32(1)
                   .U32(17)
                   .Str(folder)
                   .U64(static_cast<uint64_t>(saw.st_dev))
                   .U64(static_cast<uint64_t>(saw.st_ino))
                   .Get());
    const Rows before{{{a, 1, b, 1, 1, 1, 1}}, {}};
    {
        ProgramRun first(m_stateFile);
        EXPECT_EQ(first.Load(), before);
        ASSERT_TRUE(first.Save(before));
    }
    EXPECT_EQ(ProgramRun(m_stateFile).Load(), Rows{}) << "the start after";
}

// Generated cases over a small drive: files deleted, rewritten or left, folders replaced by others at
// their paths (with new files of some of the old names). A reader that knows only what the case did says
// which rows must go: those of a file deleted from a folder that is still the one saved, while another file
// the save saw on the drive is left as it was in a folder that is still the one saved. A second start,
// after a save of what the first kept, keeps all of that.
TEST_F(FolderProofTest, GeneratedCasesAgreeWithAReaderOfWhatWasDone) {
    const std::string drive = m_folder + "/drive";
    // Parents before their subfolders; at most three files each, so that the save records every one.
    const std::vector<std::string> folders = {"", "/sub", "/sub/deep", "/other"};
    std::mt19937 random(61);
    constexpr int kCases = 150;
    int dropped = 0;
    for (int round = 0; round < kCases; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(drive);
        for (const std::string& folder : folders) {
            std::filesystem::create_directories(drive + folder);
        }
        // The drive's files, each in its folder.
        struct File {
            size_t folder;
            std::string path;
        };
        std::vector<File> files;
        for (size_t f = 0; f < folders.size(); ++f) {
            const int count = static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i) {
                const std::string path = drive + folders[f] + "/" + std::to_string(i) + ".mp3";
                ASSERT_TRUE(WriteFile(path, 10 + i));
                files.push_back({f, path});
            }
        }
        if (files.size() < 2) {
            continue;
        }
        Rows saved;
        for (size_t i = 0; i < files.size(); ++i) {
            const size_t other = (i + 1 + random() % (files.size() - 1)) % files.size();
            saved.pairs.push_back(
                {kes::Utf8ToUtf16(files[i].path), 1, kes::Utf8ToUtf16(files[other].path), 2, 1, 1, 1});
            saved.results.push_back(ResultOf(kes::Utf8ToUtf16(files[i].path)));
        }
        ASSERT_TRUE(ProgramRun(m_stateFile).Save(saved));

        // What the case does: 0 leaves a file, 1 deletes it, 2 rewrites it; a folder replaced is moved
        // away and another made at its path, with new files of its old names or empty.
        std::vector<int> fate(files.size());
        for (int& f : fate) {
            const unsigned roll = random() % 8;
            f = roll < 4 ? 0 : roll < 7 ? 1 : 2;
        }
        std::vector<bool> replaced(folders.size());
        for (size_t f = 0; f < folders.size(); ++f) {
            replaced[f] = random() % 6 == 0;
        }
        std::vector<bool> refilled(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            refilled[i] = random() % 2 == 0;
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (fate[i] == 1) {
                std::filesystem::remove(files[i].path);
            } else if (fate[i] == 2) {
                ASSERT_TRUE(WriteFile(files[i].path, 100));
            }
        }
        for (size_t f = 0; f < folders.size(); ++f) {
            const std::string path = drive + folders[f];
            if (!replaced[f] || !std::filesystem::exists(path)) {
                continue;
            }
            std::filesystem::rename(path, m_folder + "/away" + std::to_string(f));
            std::filesystem::create_directory(path);
            for (size_t i = 0; i < files.size(); ++i) {
                if (refilled[i] && files[i].folder == f) {
                    ASSERT_TRUE(WriteFile(files[i].path, 10));
                }
            }
        }

        // The reader: a folder is the one saved while neither it nor a folder above it was replaced.
        const auto original = [&](size_t f) {
            for (size_t up = 0; up < folders.size(); ++up) {
                const bool above =
                    folders[f].compare(0, folders[up].size(), folders[up]) == 0 &&
                    (folders[f].size() == folders[up].size() || folders[f][folders[up].size()] == '/');
                if (above && replaced[up]) {
                    return false;
                }
            }
            return true;
        };
        bool driveTold = false;
        for (size_t i = 0; i < files.size(); ++i) {
            driveTold = driveTold || (fate[i] == 0 && original(files[i].folder));
        }
        std::map<std::u16string, bool> gone;
        for (size_t i = 0; i < files.size(); ++i) {
            gone[kes::Utf8ToUtf16(files[i].path)] = fate[i] == 1 && original(files[i].folder) && driveTold;
        }
        Rows expected;
        for (const PairRecord& pair : saved.pairs) {
            if (!gone[pair.path1] && !gone[pair.path2]) {
                expected.pairs.push_back(pair);
            }
        }
        for (const StateAnalysisData& result : saved.results) {
            if (!gone[result.path]) {
                expected.results.push_back(result);
            }
        }
        dropped += expected == saved ? 0 : 1;
        ProgramRun first(m_stateFile);
        ASSERT_EQ(first.Load(), expected);
        // The next start, after a save of what the first kept, keeps it all.
        ASSERT_TRUE(first.Save(expected));
        ASSERT_EQ(ProgramRun(m_stateFile).Load(), expected) << "the second start";
        for (size_t f = 0; f < folders.size(); ++f) {
            std::filesystem::remove_all(m_folder + "/away" + std::to_string(f));
        }
    }
    // The cases reach both sides.
    EXPECT_GT(dropped, kCases / 10);
    EXPECT_LT(dropped, kCases * 9 / 10);
}

} // namespace
