// The last step of a removal: each file looked at right before it goes, acted on through the function the
// view hands in, and what happened told afterwards in one message.
#include "tests/ui/core/ResultsTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/analysis/AnalysisRemoval.h"
#include "ui/core/results/RemovalCheck.h"
#include "ui/core/results/RemovalNotice.h"

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using RemovalActTest = ModelFixture;

// While the files go one by one, the disk changes under the later ones: each is looked at right before it
// goes, so what changed, or lost its last copy, stays.
TEST_F(RemovalActTest, EachFileIsLookedAtRightBeforeItGoes) {
    // A ~ B, C ~ D; E stands alone with its partner gone.
    struct Case {
        const char* name;
        PathSet removing;
        // What happens on disk while the file named first goes.
        std::function<void(FakeDisk&)> meanwhile;
        std::vector<std::u16string> acted;
        std::vector<std::u16string> changed;
        std::vector<std::u16string> nowLast;
        std::vector<std::u16string> gone;
    };
    const Case cases[] = {
        {"nothing happens", Paths({u"A", u"C"}), [](FakeDisk&) {}, {u"A", u"C"}, {}, {}, {u"A", u"C"}},
        {"a later file's only copy is deleted",
         Paths({u"A", u"C"}),
         [](FakeDisk& d) { d.gone.insert(u"D"); },
         {u"A"},
         {},
         {u"C"},
         {u"A"}},
        {"a later file's only copy is replaced",
         Paths({u"A", u"C"}),
         [](FakeDisk& d) { d.replaced.insert(u"D"); },
         {u"A"},
         {},
         {u"C"},
         {u"A"}},
        {"another file saved under a later file's name",
         Paths({u"A", u"C"}),
         [](FakeDisk& d) { d.replaced.insert(u"C"); },
         {u"A"},
         {u"C"},
         {},
         {u"A"}},
        {"a later file rewritten in place",
         Paths({u"A", u"C"}),
         [](FakeDisk& d) { d.touched.insert(u"C"); },
         {u"A"},
         {u"C"},
         {},
         {u"A"}},
        {"a later file deleted by someone else: its rows go",
         Paths({u"A", u"C"}),
         [](FakeDisk& d) { d.gone.insert(u"C"); },
         {u"A"},
         {},
         {},
         {u"A", u"C"}},
        {"asked about both: the answer holds as the other goes",
         Paths({u"C", u"D"}),
         [](FakeDisk&) {},
         {u"C", u"D"},
         {},
         {},
         {u"C", u"D"}},
        {"the last copy the user was asked about goes",
         Paths({u"E"}),
         [](FakeDisk&) {},
         {u"E"},
         {},
         {},
         {u"E"}},
    };
    Batch({{u"A", u"B"}, {u"C", u"D"}, {u"E", u"X"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk = FakeDisk();
        disk.gone = {u"X"};
        const CRemovalCheck check(model, disk, CopyRule{});
        const RemovalPlan plan = check.Plan(c.removing);
        std::vector<std::u16string> acted;
        const RemovalDone done = check.Act(plan, [&](const std::u16string& path) {
            if (acted.empty()) {
                c.meanwhile(disk);
            }
            acted.push_back(path);
            disk.gone.insert(path);
            return ActResult{};
        });
        EXPECT_EQ(acted, c.acted);
        EXPECT_EQ(done.changed, c.changed);
        EXPECT_EQ(done.nowLast, c.nowLast);
        EXPECT_EQ(done.gone, c.gone);
        EXPECT_EQ(done.failed, 0u);
    }
}

// A disk of named files whose every detail the test sets.
class TableDisk final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override {
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<FileOnDisk>(it->second);
    }
    std::map<std::u16string, FileOnDisk> files;
};

FileOnDisk DiskFile(uint64_t inode, uint64_t names = 1, uint64_t changeTime = 1) {
    FileOnDisk file;
    file.device = 1;
    file.inode = inode;
    file.names = names;
    file.size = 100;
    file.writeTime = 5;
    file.changeTime = changeTime;
    return file;
}

// Two hard names of one file going together: removing the first moves the change time of the second,
// which is this removal's own doing and no change. A file rewritten before the first goes stays under both
// names, and every end of an act is recorded.
TEST(RemovalActRunTest, HardNamesActsAndTheirEnds) {
    TableDisk disk;
    const auto plannedAsNow = [&](std::initializer_list<const char16_t*> paths) {
        std::vector<PlannedFile> planned;
        for (const char16_t* path : paths) {
            planned.push_back({path, disk.Look(path)});
        }
        return planned;
    };
    // Removing a name leaves the file's other names with one name less and a new change time.
    const auto removeName = [&](const std::u16string& path) {
        const FileOnDisk file = disk.files.at(path);
        disk.files.erase(path);
        for (auto& [other, entry] : disk.files) {
            if (entry.SameFileAs(file)) {
                entry.names -= 1;
                entry.changeTime += 10;
            }
        }
    };
    disk.files = {{u"/a/one", DiskFile(7, 2)}, {u"/b/one", DiskFile(7, 2)}};
    std::vector<std::u16string> acted;
    const ActOnFile act = [&](const std::u16string& path) {
        acted.push_back(path);
        removeName(path);
        return ActResult{};
    };
    RemovalDone done;
    CRemovalAct(disk).Run(plannedAsNow({u"/a/one", u"/b/one"}), {}, act, done);
    EXPECT_EQ(acted, (std::vector<std::u16string>{u"/a/one", u"/b/one"}));
    EXPECT_TRUE(done.changed.empty());

    // Rewritten in place after the plan: the shared change time moved before anything was acted on.
    disk.files = {{u"/a/one", DiskFile(7, 2)}, {u"/b/one", DiskFile(7, 2)}};
    std::vector<PlannedFile> planned = plannedAsNow({u"/a/one", u"/b/one"});
    disk.files[u"/a/one"].changeTime = 3;
    disk.files[u"/b/one"].changeTime = 3;
    acted.clear();
    done = RemovalDone();
    CRemovalAct(disk).Run(planned, {}, act, done);
    EXPECT_TRUE(acted.empty());
    EXPECT_EQ(done.changed, (std::vector<std::u16string>{u"/a/one", u"/b/one"}));

    // Each end of an act lands in its place; the first failure is kept with its reason.
    disk.files = {{u"/m/done", DiskFile(1)},  {u"/m/there", DiskFile(2)}, {u"/m/both", DiskFile(3)},
                  {u"/m/fail1", DiskFile(4)}, {u"/m/fail2", DiskFile(5)}, {u"/m/refused", DiskFile(6)}};
    planned = plannedAsNow({u"/m/done", u"/m/there", u"/m/both", u"/m/fail1", u"/m/fail2", u"/m/refused"});
    const std::map<std::u16string, ActResult> ends = {
        {u"/m/done", {}},
        {u"/m/there", {ActResult::End::AlreadyThere, 0, {}}},
        {u"/m/both", {ActResult::End::LeftBoth, 0, u"/t/both"}},
        {u"/m/fail1", {ActResult::End::Failed, EACCES, u"/t/fail1"}},
        {u"/m/fail2", {ActResult::End::Failed, EIO, u"/t/fail2"}},
    };
    done = RemovalDone();
    acted.clear();
    CRemovalAct(disk).Run(
        planned,
        [](const std::u16string& path, const FileOnDisk&, const COwnChanges&) {
            return path != u"/m/refused";
        },
        [&](const std::u16string& path) {
            acted.push_back(path);
            return ends.at(path);
        },
        done);
    EXPECT_EQ(acted.size(), 5u);
    EXPECT_EQ(done.gone, std::vector<std::u16string>{u"/m/done"});
    EXPECT_EQ(done.alreadyThere, std::vector<std::u16string>{u"/m/there"});
    ASSERT_EQ(done.leftBoth.size(), 1u);
    EXPECT_EQ(done.leftBoth[0].target, u"/t/both");
    EXPECT_EQ(done.failed, 2u);
    EXPECT_EQ(done.firstFailed, u"/m/fail1");
    EXPECT_EQ(done.firstTarget, u"/t/fail1");
    EXPECT_EQ(done.firstError, EACCES);
    EXPECT_EQ(done.nowLast, std::vector<std::u16string>{u"/m/refused"});
}

// Only the place of a file on its drive changed, as FAT and exFAT drives make inode numbers up at each
// mount: told apart from a file that changed. Anything else that differs makes it a change.
TEST(PlaceChangeTest, OnlyThePlaceChanged) {
    const FileOnDisk now = DiskFile(42, 1, 9);
    const FileStamp same{1, 42, 100, 5, 9};
    struct Case {
        const char* name;
        FileStamp stamp;
        bool onlyPlace;
    };
    const Case cases[] = {
        {"another inode, the change time not known", {1, 7, 100, 5, 0}, true},
        {"another device", {2, 42, 100, 5, 9}, true},
        {"another inode, the same change time", {1, 7, 100, 5, 9}, true},
        {"another inode and change time", {1, 7, 100, 5, 8}, false},
        {"another inode and size", {1, 7, 101, 5, 0}, false},
        {"another inode and write time", {1, 7, 100, 6, 0}, false},
        {"the same place: not moved at all", same, false},
        {"a stamp that knows no file", {}, false},
        {"a stamp that knows no content", {1, 7, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnlyPlaceChanged(now, c.stamp), c.onlyPlace);
    }
}

// The plan tells a file on a drive mounted again apart from one that changed; both stay.
TEST_F(RemovalActTest, ThePlanNamesFilesWhosePlaceAloneChanged) {
    TableDisk table;
    table.files = {{u"a", DiskFile(1)}, {u"b", DiskFile(2)}, {u"c", DiskFile(3)}, {u"d", DiskFile(4)}};
    scanned = &table;
    Batch({{u"a", u"b"}, {u"c", u"d"}});
    table.files[u"b"].inode = 20;
    table.files[u"d"].inode = 40;
    table.files[u"d"].size = 7;
    const RemovalPlan plan = CRemovalCheck(model, table, CopyRule{}).Plan(Paths({u"b", u"d"}));
    EXPECT_EQ(plan.remounted, std::vector<std::u16string>{u"b"});
    EXPECT_EQ(plan.changed, std::vector<std::u16string>{u"d"});
    EXPECT_TRUE(plan.going.empty());
}

// The analysis tab holds each file to what the analysis saw; a result that knows no file is held to the
// look when the removal is planned.
TEST(AnalysisRemovalTest, FilesAreHeldToWhatTheAnalysisSaw) {
    TableDisk disk;
    disk.files = {{u"same", DiskFile(1)},
                  {u"replaced", DiskFile(2)},
                  {u"rewritten", DiskFile(3, 1, 2)},
                  {u"remounted", DiskFile(9)},
                  {u"unknown", DiskFile(5)}};
    const auto analysed = [](const char16_t* path, FileStamp stamp) {
        AnalysisResult record;
        record.path = path;
        record.file = stamp;
        return record;
    };
    const std::vector<AnalysisResult> records = {
        analysed(u"same", {1, 1, 100, 5, 1}),
        analysed(u"replaced", {1, 22, 100, 5, 1}),
        analysed(u"rewritten", {1, 3, 100, 5, 1}),
        analysed(u"remounted", {1, 4, 100, 5, 1}),
        analysed(u"unknown", {}),
        analysed(u"gone", {1, 6, 100, 5, 1}),
    };
    disk.files[u"replaced"].changeTime = 7;
    AnalysisRemovalPlan plan = PlanAnalysisRemoval(records, disk);
    EXPECT_EQ(plan.changed, (std::vector<std::u16string>{u"replaced", u"rewritten"}));
    EXPECT_EQ(plan.remounted, std::vector<std::u16string>{u"remounted"});
    EXPECT_EQ(PlannedPaths(plan.going), (std::vector<std::u16string>{u"same", u"unknown", u"gone"}));
    // Replaced while the user was asked: the one that knows no file too stays.
    disk.files[u"unknown"].inode = 50;
    std::vector<std::u16string> acted;
    const RemovalDone done = ActOnAnalysisRemoval(plan, disk, [&](const std::u16string& path) {
        acted.push_back(path);
        return ActResult{};
    });
    EXPECT_EQ(acted, std::vector<std::u16string>{u"same"});
    // One message tells what the plan left alone and what the act did.
    EXPECT_EQ(done.changed, (std::vector<std::u16string>{u"replaced", u"rewritten", u"unknown"}));
    EXPECT_EQ(done.remounted, std::vector<std::u16string>{u"remounted"});
    EXPECT_EQ(done.gone, (std::vector<std::u16string>{u"same", u"gone"}));
}

// One message after the act says all: a failure heads it and makes it an error; the files left alone,
// the last copies, the files a move kept twice and those already in the folder follow.
TEST(RemovalNoticeTest, OneMessageTellsWhatStayedAndWhy) {
    SettingsAndEnglish english;
    RemovalDone done;
    done.changed = {u"/m/changed.mp3"};
    done.remounted = {u"/usb/f2103819124.mp3"};
    done.nowLast = {u"/m/last.mp3"};
    done.leftBoth = {{u"/m/saved.mp3", u"/t/saved.mp3"}};
    done.alreadyThere = {u"/t/there.mp3"};
    RemovalMessage message = DoneMessage(done, RemovalKind::Move, kResultsWords);
    EXPECT_FALSE(message.failure);
    EXPECT_EQ(
        message.text,
        u"“changed.mp3” changed since the scan found it and was left alone. A new scan compares it again."
        u"\n\n“f2103819124.mp3” was left alone: its size and times are as the scan found them, but the "
        u"drive now gives it another place. The drive may have been mounted again since the scan; a new "
        u"scan lets it be removed."
        u"\n\n“last.mp3” was left alone: while you were asked, its other copies went or changed, so it is "
        u"now the last one on disk. Remove it again to be asked about it."
        u"\n\n“saved.mp3” was copied to “/t/saved.mp3”, but while it was copied, another file was saved "
        u"under its name. Both were kept: the copy in the folder and the new file at the old place."
        u"\n\n“there.mp3” is already in that folder and stays where it is.");

    done = RemovalDone();
    done.failed = 2;
    done.firstFailed = u"/m/a.mp3";
    done.firstTarget = u"/t/a.mp3";
    done.firstError = EEXIST;
    done.changed = {u"/m/b.mp3"};
    message = DoneMessage(done, RemovalKind::Move, kAnalysisWords);
    EXPECT_TRUE(message.failure);
    EXPECT_EQ(message.text,
              u"2 files could not be moved. The first, “a.mp3”: every free name is taken.\n\n"
              u"“b.mp3” changed since it was analysed and was left alone. A new analysis looks at "
              u"it again.");
    message = DoneMessage(done, RemovalKind::Trash, kAnalysisWords);
    EXPECT_TRUE(message.failure);
    EXPECT_EQ(message.text.substr(0, 43), u"Some files could not be moved to the Trash.");
    EXPECT_TRUE(DoneMessage(RemovalDone(), RemovalKind::Trash, kResultsWords).text.empty());
}

} // namespace
