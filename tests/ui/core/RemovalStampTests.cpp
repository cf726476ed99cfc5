// What a file's change time tells a removal: a file rewritten through its own inode with its size and write
// time put back (`cp -p` onto it, `rsync --inplace -t`) is no longer what the scan saw, as a copy of
// another file or as the file going; the user's own removal of another name of a file is no change of it.
#include "platform/Files.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/results/RemovalCheck.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSecond = 1'000'000'000;
// When the files were written, in ns since 1970: finer than a FAT or exFAT drive keeps times.
constexpr uint64_t kWritten = 1'700'000'000 * kSecond + 123'456'700;
// When the files of a FAT drive were written: its 2 s step, and its change time is its write time.
constexpr uint64_t kWrittenOnFat = 1'700'000'000 * kSecond;

// A disk whose files carry the times the test gives them; several paths may name one file.
class TimedDisk final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override {
        const auto name = names.find(path);
        if (name == names.end()) {
            return std::nullopt;
        }
        FileOnDisk found = files.at(name->second);
        found.names = 0;
        for (const auto& [other, file] : names) {
            found.names += file == name->second ? 1 : 0;
        }
        return found;
    }

    // A file written at `written` and left alone since: its change time is its write time.
    void Add(const std::u16string& path, uint64_t written = kWritten) {
        FileOnDisk file;
        file.device = 1;
        file.inode = files.size() + 10;
        file.size = 4000;
        file.writeTime = kes::WriteTimeOfNanoseconds(written);
        file.changeTime = written;
        files[path] = file;
        names[path] = path;
    }
    void Link(const std::u16string& path, const std::u16string& existing) {
        names[path] = names.at(existing);
    }
    FileOnDisk& File(const std::u16string& path) { return files.at(names.at(path)); }
    // Other bytes written through the file's inode, size and write time put back afterwards.
    void RewriteInPlace(const std::u16string& path) { File(path).changeTime += 60 * kSecond; }

    std::map<std::u16string, FileOnDisk> files;
    std::map<std::u16string, std::u16string> names;
};

// What a state file kept of the scanned files: everything; no change times (an older version); no change
// times of files on a FAT drive; nothing at all (an older record form).
enum class Stamps { Full, Older, OlderOnFat, Unknown };

class RemovalStampTest : public ModelFixture {
protected:
    RemovalStampTest() { scanned = &timed; }

    // X ~ Y as a scan saw them, or as an older state file gives the pair back.
    void ScanXY(Stamps stamps) {
        timed = TimedDisk();
        const uint64_t written = stamps == Stamps::OlderOnFat ? kWrittenOnFat : kWritten;
        timed.Add(u"X", written);
        timed.Add(u"Y", written);
        model.ClearResults();
        model.Clear();
        PairRecord pair{u"X", 0, u"Y", 0, -1.0f, 0.9f, -1.0f};
        pair.scan = ScanOf(timed, u"X", u"Y");
        if (stamps != Stamps::Full) {
            pair.scan.file1.changeTime = 0;
            pair.scan.file2.changeTime = 0;
        }
        if (stamps == Stamps::Unknown) {
            pair.scan.file1 = FileStamp{};
            pair.scan.file2 = FileStamp{};
        }
        model.AddPair(pair);
        model.FlushQueue();
        ExpectSound();
    }

    TimedDisk timed;
};

// X is removed; its only copy is Y. `before` happens before the question, `meanwhile` while it is open.
TEST_F(RemovalStampTest, AFileRewrittenInPlaceIsNoLongerWhatTheScanSaw) {
    using Change = std::function<void(TimedDisk&)>;
    const Change nothing = [](TimedDisk&) {};
    const struct {
        const char* name;
        Stamps stamps;
        Change before;
        Change meanwhile;
        std::vector<std::u16string> last;
        std::vector<std::u16string> changed;
        std::vector<std::u16string> nowLast;
        std::vector<std::u16string> go;
    } cases[] = {
        {"nothing happened", Stamps::Full, nothing, nothing, {}, {}, {}, {u"X"}},
        {"the copy rewritten in place: X is the last copy",
         Stamps::Full,
         [](TimedDisk& d) { d.RewriteInPlace(u"Y"); },
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        {"the copy's status changed (chmod, a new name): asked once more, never taken unasked",
         Stamps::Full,
         [](TimedDisk& d) { d.File(u"Y").changeTime += 1; },
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        {"the going file rewritten in place: changed",
         Stamps::Full,
         [](TimedDisk& d) { d.RewriteInPlace(u"X"); },
         nothing,
         {},
         {u"X"},
         {},
         {}},
        {"the copy rewritten in place while the user is asked: X is now the last copy",
         Stamps::Full,
         nothing,
         [](TimedDisk& d) { d.RewriteInPlace(u"Y"); },
         {},
         {},
         {u"X"},
         {}},
        {"the going file rewritten in place while the user is asked",
         Stamps::Full,
         nothing,
         [](TimedDisk& d) { d.RewriteInPlace(u"X"); },
         {},
         {u"X"},
         {},
         {}},
        // An older state file knows no change times: a copy counts only while its change time is its
        // write time, so nothing has touched it since the write the scan saw.
        {"older stamps, the copy untouched since its write",
         Stamps::Older,
         nothing,
         nothing,
         {},
         {},
         {},
         {u"X"}},
        {"older stamps, the copy touched after its write (rewritten, copied with its times, renamed)",
         Stamps::Older,
         [](TimedDisk& d) { d.RewriteInPlace(u"Y"); },
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        {"older stamps, the copy written anew",
         Stamps::Older,
         [](TimedDisk& d) { d.File(u"Y").writeTime += 1; },
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        // Not refused, since an upgrade would refuse every such file: asked about, as it may have been
        // rewritten in place.
        {"older stamps, the going file touched after its write",
         Stamps::Older,
         [](TimedDisk& d) { d.RewriteInPlace(u"X"); },
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        // FAT and exFAT show the write time as the change time: a copy rewritten in place with its
        // times kept looks untouched there.
        {"older stamps on a FAT drive, nothing to tell",
         Stamps::OlderOnFat,
         nothing,
         nothing,
         {u"X"},
         {},
         {},
         {u"X"}},
        // The older record form kept nothing of the files: the copy on disk cannot be checked.
        {"stamps that know no file", Stamps::Unknown, nothing, nothing, {u"X"}, {}, {}, {u"X"}},
        {"older stamps, the going file written anew",
         Stamps::Older,
         [](TimedDisk& d) { d.File(u"X").size += 1; },
         nothing,
         {},
         {u"X"},
         {},
         {}},
    };
    // Asked in words that say the older scan's files could not be checked, since nothing tells whether
    // the file touched after its write is still what that scan saw; the others are surely last copies.
    const std::set<std::string> unchecked = {
        "older stamps, the copy touched after its write (rewritten, copied with its times, renamed)",
        "older stamps, the going file touched after its write",
        "older stamps on a FAT drive, nothing to tell", "stamps that know no file"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanXY(c.stamps);
        c.before(timed);
        const CRemovalCheck check(model, timed, CopyRule{});
        const RemovalPlan plan = check.Plan(Paths({u"X"}));
        const bool doubt = unchecked.count(c.name) != 0;
        EXPECT_EQ(doubt ? plan.unchecked : plan.last, c.last);
        EXPECT_TRUE((doubt ? plan.last : plan.unchecked).empty());
        c.meanwhile(timed);
        const RemovalGo go = check.Confirm(plan);
        // A file changed before the question is already left out of the plan.
        std::vector<std::u16string> changed = plan.changed;
        changed.insert(changed.end(), go.changed.begin(), go.changed.end());
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(go.nowLast, c.nowLast);
        EXPECT_EQ(go.go, c.go);
    }
}

// A and B are two names of one file; P is a copy of it (pairs A ~ P and B ~ P). Removing A moves the file's
// change time (one name fewer): that is the user's own doing, so B is still what the scan saw.
TEST_F(RemovalStampTest, RemovingOneNameIsNoChangeOfTheOthers) {
    const struct {
        const char* name;
        bool taken;
        std::function<void(TimedDisk&)> meanwhile;
        bool bChanged;
    } cases[] = {
        {"the removal is taken: B stays as the scan saw it", true, [](TimedDisk&) {}, false},
        {"not taken: B looks changed", false, [](TimedDisk&) {}, true},
        {"the file written anew besides", true, [](TimedDisk& d) { d.File(u"B").writeTime += 1; }, true},
        {"another file under B's name", true,
         [](TimedDisk& d) {
             // A file made anew has a change time of its own: no copy keeps one.
             d.Add(u"B2");
             d.File(u"B2").changeTime += 2 * kSecond;
             d.names[u"B"] = u"B2";
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timed = TimedDisk();
        timed.Add(u"A");
        timed.Link(u"B", u"A");
        timed.Add(u"P");
        model.ClearResults();
        model.Clear();
        Batch({{u"A", u"P"}, {u"B", u"P"}});
        // The user trashes A: the name goes, and the file's change time with it.
        COwnChanges own;
        own.Removed(*timed.Look(u"A"));
        timed.names.erase(u"A");
        timed.File(u"B").changeTime += kSecond;
        c.meanwhile(timed);
        if (c.taken) {
            model.TakeOwnChanges(own, timed);
        }
        model.RemoveFiles(Paths({u"A"}), -1);
        ExpectSound();
        const RemovalPlan b = PlanRemoval(model, Paths({u"B"}), timed, CopyRule{});
        EXPECT_EQ(b.changed, c.bChanged ? std::vector<std::u16string>{u"B"} : std::vector<std::u16string>{});
        // B, still what the scan saw, is P's copy.
        const RemovalPlan p = PlanRemoval(model, Paths({u"P"}), timed, CopyRule{});
        EXPECT_EQ(p.last, c.bChanged ? std::vector<std::u16string>{u"P"} : std::vector<std::u16string>{});
    }
}

// A and B are two names of one file; X is a copy of A's and Q a copy of B's (pairs A ~ X, B ~ Q). Removing A
// and Q together: A goes first and B stays, which moves the file's change time. That is the removal's own
// doing: B is still Q's copy, so Q goes too, and no last copy is told that is none.
TEST_F(RemovalStampTest, ANameTakenEarlierInOneRemovalLeavesItsOtherNamesCopies) {
    timed = TimedDisk();
    timed.Add(u"A");
    timed.Link(u"B", u"A");
    timed.Add(u"X");
    timed.Add(u"Q");
    model.ClearResults();
    model.Clear();
    Batch({{u"A", u"X"}, {u"B", u"Q"}});
    const CRemovalCheck check(model, timed, CopyRule{});
    const RemovalPlan plan = check.Plan(Paths({u"A", u"Q"}));
    EXPECT_TRUE(plan.last.empty());
    const RemovalDone done = check.Act(plan, [&](const std::u16string& path) {
        const bool shared = timed.Look(path)->names >= 2;
        FileOnDisk& file = timed.File(path);
        timed.names.erase(path);
        if (shared) {
            file.changeTime += kSecond;
        }
        return ActResult{};
    });
    EXPECT_EQ(done.gone, (std::vector<std::u16string>{u"A", u"Q"}));
    EXPECT_TRUE(done.nowLast.empty());
    EXPECT_TRUE(done.changed.empty());
}

// What the program's own act explains of the difference between a stamp and the disk, and what it does not.
TEST(OwnChangesTest, AStampTakesOnlyWhatTheProgramsOwnActDid) {
    const uint64_t written = kes::WriteTimeOfNanoseconds(kWritten);
    const FileStamp scanned{1, 10, 4000, written, kWritten};
    // Written by the program: replaced through a new inode.
    const FileStamp wrote{1, 11, 4100, written + 50, kWritten + kSecond};
    // One of its hard names removed: only the change time moved.
    const FileStamp unlinked{1, 10, 4000, written, kWritten + kSecond};
    struct Case {
        const char* name;
        std::function<void(COwnChanges&)> act;
        const char16_t* path; // where the stamp is held
        FileStamp stamp;
        FileStamp now;
        bool taken;
    };
    // The file had another name, /m/x2, right before the write.
    FileStamp linked = scanned;
    linked.names = 2;
    const auto write = [&](COwnChanges& own) { own.Wrote(u"/m/x", linked, wrote); };
    const auto remove = [&](COwnChanges& own) { own.Removed(scanned); };
    FileStamp older = scanned;
    older.changeTime = 0;
    // Touched after its last write (chmod, or rewritten with the write time put back) before the act.
    FileStamp touched = scanned;
    touched.changeTime += 5 * kSecond;
    FileStamp touchedNow = touched;
    touchedNow.changeTime += kSecond;
    const Case cases[] = {
        {"a write at the name", write, u"/m/x", scanned, wrote, true},
        {"a write the scan did not see the file before",
         write,
         u"/m/x",
         {1, 10, 3999, written, kWritten},
         wrote,
         false},
        {"a write followed by another program's",
         write,
         u"/m/x",
         scanned,
         {1, 12, 4100, written + 60, 1},
         false},
        {"a write at another name", write, u"/m/y", scanned, wrote, false},
        {"a write: another name of the file it replaced", write, u"/m/x2", scanned, unlinked, true},
        {"a name removed: another name of the file", remove, u"/m/x2", scanned, unlinked, true},
        {"a name removed, the file written besides",
         remove,
         u"/m/x2",
         scanned,
         {1, 10, 4000, written + 1, kWritten + kSecond},
         false},
        {"a name removed, another file at the name",
         remove,
         u"/m/x2",
         scanned,
         {1, 13, 4000, written, 1},
         false},
        {"an older state file's stamp, untouched since its write", remove, u"/m/x2", older, unlinked, true},
        {"an older state file's stamp of a file touched after its write",
         [&](COwnChanges& own) { own.Removed(touched); }, u"/m/x2", older, touchedNow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COwnChanges own;
        c.act(own);
        FileStamp stamp = c.stamp;
        EXPECT_EQ(own.Restamp(c.path, stamp, c.now), c.taken);
        EXPECT_EQ(stamp, c.taken ? c.now : c.stamp);
    }
}

} // namespace
