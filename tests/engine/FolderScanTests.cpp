// Folder listing into work items, against a fake pool.
#include "app/Config.h"
#include "engine/pool/FolderScan.h"
#include "platform/Files.h"
#include "platform/TemporaryCopies.h"
#include "platform/Text.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/support/ImmutableFlag.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, rooted as the portable config location, and a music
// tree inside it. The fake pool records each queued item instead of running it. The tree has three
// files at its top, a nested sub1/deep and a dot-named folder, each with one file of its own.
class FolderScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        // ReadLog later reads the logs from this same folder, so the config has to be rooted here
        // before any scan can log.
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), 0);
        m_root = m_dir + "/music";
        fs::create_directories(m_root + "/sub1/deep");
        // A dot-named folder is created so the cases can show that hidden names are listed like
        // any other, as R/.hidden in the expected lists.
        fs::create_directories(m_root + "/.hidden");
        // Only the three top-level files ever appear in the expected lists, because a scan lists a
        // single level and queues subfolders as items rather than entering them.
        for (const char* name :
             {"a.mp3", "b.txt", "no extension", "sub1/c.flac", "sub1/deep/d.ogg", ".hidden/e.wav"}) {
            ASSERT_EQ(kes::ReplaceFileAtomically(m_root + "/" + name, "x"), 0);
        }
    }
    // Closing the config pairs with the InitPortableAt in SetUp.
    void TearDown() override { CConfig::Close(); }

    // The test works in UTF-8 paths, and ScanPath takes UTF-16, so the path is converted here;
    // every item goes into m_pool.
    HResult Scan(const std::string& path, int32_t group, bool recurse, ScanMode mode) {
        return ScanPath(m_pool, kes::Utf8ToUtf16(path), group, recurse, mode);
    }
    // "kind path group recurse" per queued item, sorted (listing order is the file system's).
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        for (const auto& item : m_pool.items) {
            // The " r" suffix appears only for items queued with recurse set, giving for example
            // "0 <root>/sub1 3 r" next to "1 <root>/a.mp3 3".
            out.push_back(std::to_string(static_cast<int>(item->kind)) + " " + kes::Utf16ToUtf8(item->path) +
                          " " + std::to_string(item->group) + (item->recurse ? " r" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string ReadLog() { return ReadLogs(m_dir); }

    TempFolder m_folder{"kes-scan"};
    std::string m_dir;
    std::string m_root;
    FakeSubmitter m_pool;
};

TEST_F(FolderScanTest, QueuesOneJobPerEntryByMode) {
    struct Case {
        const char* name;
        bool recurse;
        ScanMode mode;
        std::vector<std::string> expected; // with R for the root
    };
    // Compare items carry the group passed in (3), while Analyze items carry 0 as the expected
    // lists show. A flat scan queues no folders at all, and a recursing one queues each subfolder
    // once with recurse set, never their contents.
    const Case cases[] = {
        {"compare, flat", false, ScanMode::Compare, {"1 R/a.mp3 3", "1 R/b.txt 3", "1 R/no extension 3"}},
        {"compare, recursing",
         true,
         ScanMode::Compare,
         {"0 R/.hidden 3 r", "0 R/sub1 3 r", "1 R/a.mp3 3", "1 R/b.txt 3", "1 R/no extension 3"}},
        {"analyse, recursing",
         true,
         ScanMode::Analyze,
         {"4 R/.hidden 0 r", "4 R/sub1 0 r", "5 R/a.mp3 0", "5 R/b.txt 0", "5 R/no extension 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // m_pool keeps items across calls, so each case starts from an empty list.
        m_pool.items.clear();
        EXPECT_EQ(Scan(m_root, 3, c.recurse, c.mode), S_OK);
        std::vector<std::string> expected;
        for (std::string line : c.expected) {
            // find('R') hits the placeholder because every expected line starts with a digit and a
            // space, so no earlier 'R' can come first.
            line.replace(line.find('R'), 1, m_root);
            expected.push_back(line);
        }
        EXPECT_EQ(Items(), expected);
    }
}

TEST_F(FolderScanTest, TakesRegularFilesAndLinksToThemOnly) {
    const std::string folder = m_dir + "/odd";
    fs::create_directories(folder);
    ASSERT_EQ(kes::ReplaceFileAtomically(folder + "/real.mp3", "x"), 0);
    // A link to a regular file is queued under the link's own path, not its target's. The folder
    // link, the loop, the dangling link and the FIFO yield nothing even with recurse set, so
    // folder links are never followed and the loop cannot recurse.
    fs::create_symlink(folder + "/real.mp3", folder + "/link.mp3");
    fs::create_directory_symlink(m_root, folder + "/folderlink");
    fs::create_directory_symlink(folder, folder + "/loop");
    fs::create_symlink(folder + "/missing", folder + "/dangling");
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);

    EXPECT_EQ(Scan(folder, 0, true, ScanMode::Compare), S_OK);
    EXPECT_EQ(Items(),
              (std::vector<std::string>{"1 " + folder + "/link.mp3 0", "1 " + folder + "/real.mp3 0"}));
}

TEST_F(FolderScanTest, RefusesWhatIsNotAFolder) {
    fs::create_directory_symlink(m_root, m_dir + "/linked");
    struct Case {
        std::string path;
        const char* logged;
    };
    // The three cases are a link to a folder, a regular file and a missing path. Each is refused
    // with E_FAIL, and the first two log one entry while the missing path logs another.
    const Case cases[] = {
        {m_dir + "/linked", "CComparer::ScanPath:646"},
        {m_root + "/a.mp3", "CComparer::ScanPath:646"},
        {m_dir + "/missing", "CComparer::ScanPath:641"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Scan(c.path, 0, true, ScanMode::Compare), E_FAIL);
        // The log holds the entries of earlier cases too, so this only checks that this case's
        // entry is present somewhere.
        EXPECT_NE(ReadLog().find(c.logged), std::string::npos);
    }
    EXPECT_TRUE(m_pool.items.empty());
}

TEST_F(FolderScanTest, StopsBeforeTheFirstEntryWhenStopping) {
    // The stop flag is set before the scan starts, so ScanPath returns E_KES_STOPPED and queues
    // not even the first entry.
    m_pool.stop = true;
    EXPECT_EQ(Scan(m_root, 0, true, ScanMode::Compare), E_KES_STOPPED);
    EXPECT_TRUE(m_pool.items.empty());
}

TEST_F(FolderScanTest, RefusedJobsAreDroppedAndTheListingGoesOn) {
    // With every submission refused, the scan still returns S_OK: a refused job is dropped and is
    // not an error of the listing.
    m_pool.refuse = true;
    EXPECT_EQ(Scan(m_root, 0, true, ScanMode::Compare), S_OK);
    EXPECT_TRUE(m_pool.items.empty());
}

TEST_F(FolderScanTest, NamesThatAreNotUtf8SurviveTheRoundTrip) {
    // The byte \xff is not valid UTF-8, so the name has to survive conversion to UTF-16 and back
    // unchanged.
    const std::string name = "bad\xff name.mp3";
    const std::string folder = m_dir + "/bytes";
    fs::create_directories(folder);
    ASSERT_EQ(kes::ReplaceFileAtomically(folder + "/" + name, "x"), 0);
    // The trailing separator on the folder must not double when an entry name is joined to it.
    EXPECT_EQ(Scan(folder + "/", 0, false, ScanMode::Compare), S_OK);
    // ASSERT ends the test before items[0] is read when nothing was queued.
    ASSERT_EQ(m_pool.items.size(), 1u);
    EXPECT_EQ(kes::Utf16ToUtf8(m_pool.items[0]->path), folder + "/" + name) << "no doubled separator either";
}

// The program's own copies are never taken for music. A tag write's copy left by a kill goes once it is
// stale, but not while another run of the program holds it, nor while it is young.
TEST_F(FolderScanTest, PassesByTheProgramsOwnCopiesAndRemovesStaleOnes) {
    const std::string folder = m_dir + "/copies";
    fs::create_directories(folder);
    const std::string fresh = folder + "/.kes-tags-Ab12Cd.mp3";
    const std::string stale = folder + "/.kes-tags-Xy34Zw.flac";
    const std::string held = folder + "/.kes-tags-Lk56Mn.ogg";
    const std::string replaced = folder + "/.kes-tmp-settings.ini.Ab3xZ9";
    for (const std::string& path : {fresh, stale, held, replaced, folder + "/song.mp3"}) {
        ASSERT_EQ(kes::ReplaceFileAtomically(path, "x"), 0);
    }
    // UTIME_OMIT leaves the access time as it is, and the modification time goes a minute past
    // kStaleCopyAge so that the age check cannot land on its boundary.
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - kes::kStaleCopyAge - 60, 0}};
    // The settings temp copy is aged too, to show that age alone never gets a file that is not a
    // tag write's copy removed.
    for (const std::string& path : {stale, held, replaced}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // The exclusive flock stands in for another run of the program; the lock holds until the close
    // at the end, since flock locks stay with the open descriptor.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    EXPECT_EQ(Scan(folder, 0, false, ScanMode::Compare), S_OK);
    // None of the dot-prefixed copies is listed, not even those left in place; only song.mp3 is
    // queued.
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 " + folder + "/song.mp3 0"}));
    EXPECT_TRUE(fs::exists(fresh)) << "a write may be under way";
    EXPECT_FALSE(fs::exists(stale)) << "left over";
    EXPECT_TRUE(fs::exists(held)) << "another run holds it";
    EXPECT_TRUE(fs::exists(replaced)) << "only a tag write's copy is removed";
    ::close(lock);
}

// Only a name of exactly the tagger's form is taken for its copy: the prefix, six letters or digits and an
// extension, or none for a copy of a file without one. A user's file that only begins like it is listed as
// any other and never removed, however old; each copy removed is logged with its path.
TEST_F(FolderScanTest, RemovesOnlyTheTaggersOwnCopiesAndLogsEach) {
    struct Case {
        const char* name;
        bool taggers;
    };
    // The accepted form is the prefix, exactly six ASCII letters or digits, then optionally a dot
    // and one to sixteen ASCII letters or digits in any case. Five or seven characters, an empty
    // or dotted extension, a space, a tilde, a dash, a 17-character extension, an é, or a missing
    // dash or leading dot are all refused.
    const Case cases[] = {
        {".kes-tags-Ab12Cd.mp3", true},
        {".kes-tags-000000.M4A", true},
        {".kes-tags-zZ9yY8", true}, // a copy of a file without an extension
        {".kes-tags-Qw12Er.abcdefghijklmnop", true},
        {".kes-tags-my notes.txt", false},
        {".kes-tags-", false},
        {".kes-tags-x.flac", false},
        {".kes-tags-Ab12C.mp3", false},
        {".kes-tags-Ab12Cde.mp3", false},
        {".kes-tags-Ab12Cd.", false},
        {".kes-tags-Ab12Cd.tar.gz", false},
        {".kes-tags-Ab12Cd.my notes", false},
        {".kes-tags-Ab12Cd.mp3~", false},
        {".kes-tags-Ab12Cd.abcdefghijklmnopq", false},
        {".kes-tags-Ab-2Cd.mp3", false},
        {".kes-tags-Ab12C\xC3\xA9.mp3", false},
        {".kes-tags-Ab12Cd.mp\xC3\xA9", false},
        {".kes-tagsAb12Cd.mp3", false},
        {"kes-tags-Ab12Cd.mp3", false},
    };
    const std::string folder = m_dir + "/look-alikes";
    fs::create_directories(folder);
    // Every file is aged past the stale limit, so only the name decides whether it is removed.
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - kes::kStaleCopyAge - 60, 0}};
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_EQ(kes::ReplaceFileAtomically(path, "x"), 0) << c.name;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << c.name;
    }

    EXPECT_EQ(Scan(folder, 0, false, ScanMode::Compare), S_OK);
    std::vector<std::string> listed;
    const std::string log = ReadLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        // IsTagCopyName is checked on the bare name as well as through the scan's effects, so both
        // must agree.
        EXPECT_EQ(kes::IsTagCopyName(c.name), c.taggers);
        EXPECT_EQ(fs::exists(path), !c.taggers) << (c.taggers ? "left over" : "the user's file");
        const bool logged =
            log.find(path + ": a tag write's left-over copy removed\r\n") != std::string::npos;
        EXPECT_EQ(logged, c.taggers) << log;
        if (!c.taggers) {
            // Names that are not the tagger's build the expected listing in the same form Items()
            // produces.
            listed.push_back("1 " + path + " 0");
        }
    }
    // Items() returns its lines sorted, so the expected list is sorted the same way.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(Items(), listed) << "a look-alike is listed as the user's file";
}

// A left-over copy that cannot be removed (a folder the user may not write) is logged as such and stays.
TEST_F(FolderScanTest, ALeftOverCopyThatCannotBeRemovedIsLogged) {
    const std::string folder = m_dir + "/read-only";
    fs::create_directories(folder);
    const std::string copy = folder + "/.kes-tags-Ab12Cd.flac";
    ASSERT_EQ(kes::ReplaceFileAtomically(copy, "x"), 0);
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - kes::kStaleCopyAge - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), old, 0), 0);
    // A folder mode binds a user; root is held only by the immutable flag.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // The flag is tried only when the folder is still writable after chmod; short-circuit
    // evaluation skips it otherwise.
    const bool immutable = ::access(folder.c_str(), W_OK) == 0 && SetImmutableFlag(folder, true);
    // When the folder is still writable and the flag could not be set, nothing would stop the
    // removal, so the mode is restored and the test skipped.
    if (::access(folder.c_str(), W_OK) == 0 && !immutable) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "neither the folder's mode nor the immutable flag keeps its files here";
    }
    EXPECT_EQ(Scan(folder, 0, false, ScanMode::Compare), S_OK);
    // The flag is cleared and the mode restored right after the scan, before any check, so the
    // temporary folder is left removable.
    if (immutable) {
        SetImmutableFlag(folder, false);
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(ReadLog().find("Can't remove a tag write's left-over copy " + copy), std::string::npos)
        << ReadLog();
    // A copy that cannot be removed is still not taken for music, so nothing is queued.
    EXPECT_TRUE(m_pool.items.empty());
}

TEST(FindPattern, AddsTheSeparatorOnlyWhenMissing) {
    EXPECT_EQ(MakeFindPattern(u"/"), u"/*");
    EXPECT_EQ(MakeFindPattern(u"/music"), u"/music/*");
    EXPECT_EQ(MakeFindPattern(u"/music/"), u"/music/*");
    EXPECT_EQ(MakeFindPattern(u""), u"*");
}

} // namespace
