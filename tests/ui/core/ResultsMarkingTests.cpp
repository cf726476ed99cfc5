// What the results actions do to the model: marks, automatic marking, rearranging, sorting, ignoring
// and the playlist.
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/core/results/ResultsCells.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using MarkTest = ModelFixture;

TEST_F(MarkTest, AMarkFollowsTheFileIntoEveryGroup) {
    // B keys its own group and is a partner in A's.
    Batch({{u"A", u"B"}, {u"A", u"C"}});
    Batch({{u"B", u"D"}});
    Batch({{u"B", u"E"}});
    ASSERT_EQ(Layout(model), "[A] B C | [B] D E");
    model.SetMark(Paths({u"B"}), true);
    EXPECT_EQ(Layout(model), "[A] B* C | [B]* D E");
    // Unmarking either row unmarks both.
    model.ToggleMarks({RowOf(u"B", 1)});
    EXPECT_EQ(Layout(model), "[A] B C | [B] D E");
    // A file selected both marked and unmarked ends up marked.
    model.SetMark(Paths({u"C"}), true);
    model.ToggleMarks({RowOf(u"C"), RowOf(u"B"), RowOf(u"D")});
    EXPECT_EQ(Layout(model), "[A] B* C | [B]* D* E");
    model.UnmarkAll();
    EXPECT_EQ(Layout(model), "[A] B C | [B] D E");
    ExpectSound();
}

TEST_F(MarkTest, AMarkReachesRowsThatComeLater) {
    Batch({{u"A", u"B"}});
    model.SetMark(Paths({u"B"}), true);
    // B arrives as a partner in a new group, then keys a group of its own.
    Batch({{u"C", u"B"}});
    Batch({{u"B", u"D"}, {u"A", u"E"}});
    EXPECT_EQ(Layout(model), "[A] B* E | [C] B* | [B]* D");
    // A file whose rows all went keeps no mark for rows that come after.
    std::vector<const ResultPair*> pairsOfB;
    for (const std::u16string& partner : model.Partners(u"B")) {
        pairsOfB.push_back(model.FindPair(u"B", partner));
    }
    model.RemovePairs(pairsOfB, -1, {});
    Batch({{u"F", u"B"}});
    EXPECT_EQ(Layout(model), "[A] E | [F] B");
    ExpectSound();
    // A file the user removed during the scan comes back neither in the rows nor in the next save.
    model.RemoveFiles(Paths({u"B"}), -1);
    Batch({{u"G", u"B"}, {u"A", u"H"}});
    EXPECT_EQ(Layout(model), "[A] E H");
}

TEST_F(MarkTest, IgnoringRemovesOnlyThePairsGiven) {
    Batch({{u"A", u"B"}, {u"A", u"C"}, {u"B", u"C"}});
    ASSERT_EQ(Layout(model), "[A] B C | [B] C");
    std::vector<std::pair<std::u16string, std::u16string>> ignored;
    const ResultPair* pair = model.RowPair(RowOf(u"C"));
    // The same pair twice and a header row's null are passed over.
    model.RemovePairs({pair, nullptr, pair}, RowOf(u"C"), [&](const ResultPair& p) {
        ignored.push_back({p.path1, p.path2});
    });
    ExpectSound();
    EXPECT_EQ(Layout(model), "[A] B | [B] C");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0], std::make_pair(std::u16string(u"A"), std::u16string(u"C")));
}

TEST_F(MarkTest, AutomarkThresholdsAndOrder) {
    details.Add(u"hi", 320000);
    details.Add(u"lo", 128000);
    details.Add(u"eq1", 128000);
    details.Add(u"eq2", 128000);
    details.Add(u"p1", 320000);
    details.Add(u"p2", 128000);
    details.Add(u"t1", 320000);
    details.Add(u"t2", 128000);
    Batch({
        {u"hi", u"lo", -1, 0.95f, 0.9f},   // passes: the lower bit rate is marked
        {u"eq1", u"eq2", -1, 0.95f, 0.9f}, // a tie marks the second file
        {u"p1", u"p2", -1, 0.95f, -1.0f},  // precise required but not computed: passed over
        {u"t1", u"t2", -1, 0.89f, 0.9f},   // content below its threshold: passed over
    });
    AutomarkRules rules; // content 0.9 and precise 0.8 required, bit rate first
    model.SetMark(Paths({u"t1"}), true);
    model.Automark(rules);
    EXPECT_EQ(Layout(model), "[hi] lo* | [eq1] eq2* | [p1] p2 | [t1] t2");

    // Only the tags method required, at 0: every pair whose tags were computed.
    rules.methods = kMethodTags;
    rules.tags = 0.0f;
    model.Automark(rules);
    EXPECT_EQ(Layout(model), "[hi] lo | [eq1] eq2 | [p1] p2 | [t1] t2");
    ExpectSound();
}

TEST_F(MarkTest, AutomarkNeverMarksTheOnlyReadableCopy) {
    // The first file is gone (no details); the copy that still exists must stay unmarked, whatever
    // the order of criteria.
    details.Add(u"/kept.mp3", 128000);
    Batch({{u"/gone.mp3", u"/kept.mp3", -1, 1.0f, 1.0f}, {u"/kept2.mp3", u"/gone2.mp3", -1, 1.0f, 1.0f}});
    details.Add(u"/kept2.mp3", 64000);
    for (const CriteriaOrder order : {CriteriaOrder{1, 2, 3, 4, 5}, CriteriaOrder{5, 4, 3, 2, 1}}) {
        AutomarkRules rules;
        rules.order = order;
        model.Automark(rules);
        EXPECT_EQ(Layout(model), "[/gone.mp3]* /kept.mp3 | [/kept2.mp3] /gone2.mp3*");
    }
}

TEST_F(MarkTest, RearrangeLeadsWithTheBestFilesAndKeepsMarks) {
    details.Add(u"a128", 128000);
    details.Add(u"b320", 320000);
    details.Add(u"c192", 192000);
    details.Add(u"d256", 256000);
    details.Add(u"e64", 64000);
    Batch({{u"a128", u"b320"}, {u"a128", u"c192"}, {u"d256", u"e64"}});
    ASSERT_EQ(Layout(model), "[a128] b320 c192 | [d256] e64");
    model.SetMark(Paths({u"c192"}), true);
    model.Rearrange({1, 2, 3, 4, 5});
    ExpectSound();
    EXPECT_EQ(Layout(model), "[b320] a128 | [d256] e64 | [c192]* a128");
    const ResultPair* pair = model.FindPair(u"b320", u"a128");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->path1, u"b320");
    // Each file keeps what the scan saw of it: it is not taken for changed, and its partner still counts.
    EXPECT_EQ(pair->scan.file1, StampFrom(disk, u"b320"));
    EXPECT_EQ(pair->scan.file2, StampFrom(disk, u"a128"));
    const RemovalPlan check = PlanRemoval(model, Paths({u"b320", u"c192"}), disk, CopyRule{});
    EXPECT_TRUE(check.changed.empty());
    EXPECT_TRUE(check.last.empty());
}

TEST_F(MarkTest, SortingOrdersRowsInGroupsAndGroupsByTheirFirstRow) {
    Batch({{u"A", u"B", -1, 0.5f}, {u"A", u"C", -1, 0.9f}, {u"D", u"E", -1, 0.7f}, {u"A", u"F", -1, 0.6f}});
    model.SetMark(Paths({u"F"}), true);
    model.Sort(CResultsModel::SortColumn::Content, false);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[A] C F* B | [D] E");
    model.Sort(CResultsModel::SortColumn::Content, true);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[A] B F* C | [D] E");
    model.Sort(CResultsModel::SortColumn::File, false);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[D] E | [A] F* C B");
}

TEST_F(MarkTest, PlaylistHoldsEveryRowsPathAsItsOwnBytes) {
    EXPECT_EQ(model.PlaylistBytes(), "#EXTM3U\r\n");
    // A name that is not UTF-8 (the byte 0xE9) comes back as the same byte.
    const std::u16string latin1 = u"/m/caf\xDCE9.mp3";
    Batch({{u"/m/a.mp3", u"/m/\u00e9t\u00e9.mp3"}, {u"/m/a.mp3", latin1.c_str()}});
    EXPECT_EQ(model.PlaylistBytes(), "#EXTM3U\r\n/m/a.mp3\r\n/m/\xC3\xA9t\xC3\xA9.mp3\r\n/m/caf\xE9.mp3\r\n");
}

} // namespace

namespace {

TEST_F(MarkTest, AutomarkNeverKeepsAFileThatIsGone) {
    // The details were cached while both copies were there; the better one has gone since.
    details.Add(u"best", 320000);
    details.Add(u"worse", 128000);
    details.Add(u"x", 128000);
    details.Add(u"y", 96000);
    Batch({{u"best", u"worse", -1, 0.95f, 0.9f}, {u"x", u"y", -1, 0.95f, 0.9f}});
    model.Automark(AutomarkRules{}, &disk);
    EXPECT_EQ(Layout(model), "[best] worse* | [x] y*");

    disk.gone = {u"best"};
    model.Automark(AutomarkRules{}, &disk);
    EXPECT_EQ(Layout(model), "[best]* worse | [x] y*");
    // Two files that are both gone: nothing to keep, the pair is passed over.
    disk.gone = {u"x", u"y"};
    model.Automark(AutomarkRules{}, &disk);
    EXPECT_EQ(Layout(model), "[best] worse* | [x] y");
}

// A file may go unasked only while a direct partner of it stays: a copy of a copy is no copy, since
// likeness is not transitive. The cases the earlier rule (whole sets of copies) decided right stay here.
TEST_F(MarkTest, ARemovedFileNeedsADirectPartnerThatStays) {
    Batch({{u"A", u"B"}, {u"A", u"C"}, {u"D", u"E"}, {u"B", u"F"}});
    ASSERT_EQ(Layout(model), "[A] B C | [D] E | [B] F");
    struct Case {
        const char* name;
        std::set<std::u16string> gone;
        PathSet removing;
        std::vector<std::u16string> last;
    };
    const Case cases[] = {
        {"a partner stays for each", {}, Paths({u"B", u"E"}), {}},
        {"both files of a pair", {}, Paths({u"D", u"E"}), {u"D", u"E"}},
        {"the partners left are gone already", {u"C", u"F"}, Paths({u"A", u"B"}), {u"A", u"B"}},
        {"a file already gone is removed by nobody", {u"D", u"E"}, Paths({u"D"}), {}},
        {"a partner in another group counts", {u"C"}, Paths({u"A"}), {}},
        {"a partner of a partner does not", {u"C"}, Paths({u"A", u"B"}), {u"A"}},
        {"copies joined through another group", {u"F"}, Paths({u"A", u"B", u"C"}), {u"A", u"B", u"C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk.gone = c.gone;
        const RemovalPlan check = PlanRemoval(model, c.removing, disk, CopyRule{});
        EXPECT_EQ(check.last, c.last);
        EXPECT_TRUE(check.changed.empty());
    }
}

// studio ~ live at 78 % and live ~ cover at 77 %, content sensitivity 75 %: studio and live are copies,
// live and cover are, but studio and cover need not be. The same through a file that has gone.
TEST_F(MarkTest, AChainOfPartnersIsNoCopy) {
    Batch({{u"studio", u"live", -1, 0.78f}, {u"live", u"cover", -1, 0.77f}});
    EXPECT_EQ(PlanRemoval(model, Paths({u"studio", u"live"}), disk, CopyRule{}).last,
              std::vector<std::u16string>{u"studio"});
    EXPECT_EQ(PlanRemoval(model, Paths({u"cover", u"live"}), disk, CopyRule{}).last,
              std::vector<std::u16string>{u"cover"});
    EXPECT_TRUE(PlanRemoval(model, Paths({u"studio"}), disk, CopyRule{}).last.empty());

    Batch({{u"keep", u"gone"}, {u"gone", u"other"}});
    disk.gone = {u"gone"};
    EXPECT_EQ(PlanRemoval(model, Paths({u"keep"}), disk, CopyRule{}).last,
              std::vector<std::u16string>{u"keep"});
    EXPECT_EQ(PlanRemoval(model, Paths({u"other"}), disk, CopyRule{}).last,
              std::vector<std::u16string>{u"other"});
}

// A file replaced under its name since the scan (a re-rip, a download), or rewritten, is left alone; a
// partner that is no longer what the scan saw is no copy.
TEST_F(MarkTest, FilesThatChangedSinceTheScanAreLeftAloneAndCountForNothing) {
    Batch({{u"a", u"b"}, {u"a", u"c"}, {u"d", u"e"}});
    disk.replaced = {u"b"};
    RemovalPlan check = PlanRemoval(model, Paths({u"b", u"d"}), disk, CopyRule{});
    EXPECT_EQ(check.changed, std::vector<std::u16string>{u"b"});
    EXPECT_TRUE(check.last.empty());
    // a keeps c; once c changes too, a has no copy left.
    EXPECT_TRUE(PlanRemoval(model, Paths({u"a"}), disk, CopyRule{}).last.empty());
    disk.replaced = {u"b", u"c"};
    check = PlanRemoval(model, Paths({u"a"}), disk, CopyRule{});
    EXPECT_EQ(check.last, std::vector<std::u16string>{u"a"});
    EXPECT_TRUE(check.changed.empty());
    // A pair from an older state file knows nothing of its files: the file is not checked, and a
    // partner that nothing vouches for is no copy. It is asked about as one whose copy could not be
    // checked, not as one with no copy on disk: the partner is there.
    FakeDisk none;
    none.gone = {u"f", u"g"};
    scanned = &none;
    methods = 0;
    Batch({{u"f", u"g"}});
    check = PlanRemoval(model, Paths({u"f"}), disk, CopyRule{});
    EXPECT_TRUE(check.changed.empty());
    EXPECT_TRUE(check.last.empty());
    EXPECT_EQ(check.unchecked, std::vector<std::u16string>{u"f"});
}

// Names of one file on disk are one copy: a link or a second path of the file counts for nothing once the
// file goes, and removing a link alone leaves the file. Another hard name keeps the file only when the
// results or the scan hold it: one the user trashed earlier keeps the file in the Trash only.
TEST_F(MarkTest, LastCopiesCountFilesOnDiskNotNames) {
    TempFolder folder("kes-copies");
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    std::filesystem::create_directories(dir + "/music");
    std::filesystem::create_directories(dir + "/Trash");
    ASSERT_EQ(kes::ReplaceFileAtomically(dir + "/music/x.flac", "x"), 0);
    ASSERT_EQ(kes::ReplaceFileAtomically(dir + "/music/y.flac", "y"), 0);
    ASSERT_EQ(kes::ReplaceFileAtomically(dir + "/music/z.flac", "z"), 0);
    ASSERT_EQ(::symlink("x.flac", (dir + "/music/x-link.flac").c_str()), 0);
    ASSERT_EQ(::link((dir + "/music/y.flac").c_str(), (dir + "/music/y-hard.flac").c_str()), 0);
    ASSERT_EQ(::link((dir + "/music/z.flac").c_str(), (dir + "/Trash/z.flac").c_str()), 0);
    // The folder under a second path, as a bind mount shows it.
    ASSERT_EQ(::symlink("music", (dir + "/alias").c_str()), 0);
    const auto path = [&](const char* name) { return kes::Utf8ToUtf16(dir + "/" + name); };
    const std::u16string x = path("music/x.flac");
    const std::u16string link = path("music/x-link.flac");
    const std::u16string alias = path("alias/x.flac");
    const std::u16string y = path("music/y.flac");
    const std::u16string hard = path("music/y-hard.flac");
    const std::u16string z = path("music/z.flac");
    const std::u16string trashed = path("Trash/z.flac");
    const CDiskProbe real;
    scanned = &real;
    // Pairs that an older scan reported between names of one file.
    Queue(x, link);
    Queue(x, alias);
    Queue(y, hard);
    // z's partner has gone; its other hard name is in the Trash.
    Queue(z, path("music/gone.flac"));
    model.FlushQueue();
    struct Case {
        const char* name;
        std::vector<std::u16string> removing;
        std::vector<std::u16string> last;
    };
    const Case cases[] = {
        {"the file whose link is listed", {x}, {x}},
        {"the file under its second path", {alias}, {alias}},
        {"the link alone leaves the file", {link}, {}},
        {"one hard name of two leaves the file", {y}, {}},
        {"both hard names: one file, named once", {y, hard}, {hard}},
        {"a hard name in the Trash keeps nothing", {z}, {z}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanRemoval(model, PathSet(c.removing.begin(), c.removing.end()), real, CopyRule{}).last,
                  c.last);
    }
    // A second name that the scan found keeps the file.
    const auto scannedNames = [&](const std::vector<DiskFileId>& files) {
        std::vector<ScannedName> names;
        for (const DiskFileId& file : files) {
            names.push_back({file, trashed});
        }
        return names;
    };
    EXPECT_TRUE(PlanRemoval(model, PathSet{z}, real, CopyRule{}, scannedNames).last.empty());
    // With a real copy paired, the file may go.
    Queue(x, y);
    model.FlushQueue();
    EXPECT_TRUE(PlanRemoval(model, PathSet{x, alias}, real, CopyRule{}).last.empty());
    ExpectSound();
}

// Each name in the results is looked at on disk a bounded number of times, however many files with
// several hard names a removal takes: a collection of hard-linked copies (a backup made with links) and
// "Delete marked" over many of them must not look at every name once per file.
TEST_F(MarkTest, ARemovalLooksAtEachNameOnDiskABoundedNumberOfTimes) {
    class CountingDisk final : public IFileProbe {
    public:
        explicit CountingDisk(const FakeDisk& disk) : m_disk(disk) {}
        std::optional<FileOnDisk> Look(const std::u16string& path) const override {
            ++looks;
            std::optional<FileOnDisk> file = m_disk.Look(path);
            if (file) {
                file->names = 2;
            }
            return file;
        }
        mutable size_t looks = 0;

    private:
        const FakeDisk& m_disk;
    };
    constexpr int kFiles = 200;
    PathSet removing;
    for (int i = 0; i < kFiles; ++i) {
        const std::u16string file = u"/m/f" + kes::AsciiToUtf16(std::to_string(i));
        Queue(file, file + u".copy");
        removing.insert(file);
    }
    model.FlushQueue();
    const CountingDisk counting(disk);
    EXPECT_TRUE(PlanRemoval(model, removing, counting, CopyRule{}).last.empty());
    EXPECT_LE(counting.looks, 8u * 2 * kFiles);
    // The scan is asked for the other names of every such file at once: each of its looks walks the
    // whole file table.
    int asked = 0;
    size_t files = 0;
    const auto scannedNames = [&](const std::vector<DiskFileId>& ids) {
        ++asked;
        files += ids.size();
        return std::vector<ScannedName>{};
    };
    EXPECT_TRUE(PlanRemoval(model, removing, counting, CopyRule{}, scannedNames).last.empty());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(files, static_cast<size_t>(kFiles));
}

// A partner found by tags alone while the scan compared audio is no copy: its audio was found different,
// or could not be compared (a file too short for fingerprints scores no audio at all). What the scan
// compared is kept with the pair: a later change of "CompareMethods" changes nothing.
TEST_F(MarkTest, LastCopiesCountOnlyPartnersOfTheSameRecording) {
    Batch({
        {u"A", u"B", 0.9f, 0.2f, -1.0f},  // tags only, content different
        {u"C", u"D", 0.9f, -1.0f, -1.0f}, // tags only, no audio scored
        {u"E", u"F", 0.9f, 0.2f, 0.5f},   // precise found it
        {u"G", u"H", 0.9f, -1.0f, 0.1f},  // precise compared, different
    });
    methods = kMethodTags;
    Batch({{u"I", u"J", 0.9f, -1.0f, -1.0f}}); // a scan of tags alone: its pairs are all the copies it knows
    methods = kMethodTags | kMethodContent | kMethodDuration;
    Batch({{u"K", u"L", 0.9f, 0.5f, -1.0f}}); // content at 50 %: a sensitivity above is what the scan used
    const CopyRule rule;
    const auto last = [&](const char16_t* path) {
        return PlanRemoval(model, Paths({path}), disk, rule).last;
    };
    EXPECT_EQ(last(u"A"), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(last(u"C"), std::vector<std::u16string>{u"C"});
    EXPECT_TRUE(last(u"E").empty());
    EXPECT_EQ(last(u"H"), std::vector<std::u16string>{u"H"});
    EXPECT_TRUE(last(u"I").empty());
    EXPECT_EQ(last(u"K"), std::vector<std::u16string>{u"K"});
    // A pair from an older state file: judged as found by a scan that compared audio.
    const PairRecord older{u"M", 0, u"N", 0, 0.9f, -1.0f, -1.0f};
    EXPECT_FALSE(rule.IsCopy(older));
    EXPECT_TRUE(rule.IsCopy(PairRecord{u"M", 0, u"N", 0, -1.0f, 0.8f, -1.0f}));
}

// One folder scanned under two paths (a bind mount, or a folder listed directly and through a symbolic
// link): each file has two names and the four pairs join the names crosswise. Files are ranked, not
// names, so one of the two copies stays unmarked under both of its names, whatever the order of the pairs
// and whatever the folder groups of the two paths.
TEST_F(MarkTest, AutomarkRanksFilesNotNames) {
    details.Add(u"/a/x.flac", 900000);
    details.Add(u"/b/x.flac", 900000);
    details.Add(u"/a/y.flac", 900000);
    details.Add(u"/b/y.flac", 900000);
    disk.names = {{u"/b/x.flac", u"/a/x.flac"}, {u"/b/y.flac", u"/a/y.flac"}};
    std::vector<std::pair<const char16_t*, const char16_t*>> pairs{{u"/a/x.flac", u"/a/y.flac"},
                                                                   {u"/a/x.flac", u"/b/y.flac"},
                                                                   {u"/b/x.flac", u"/a/y.flac"},
                                                                   {u"/b/x.flac", u"/b/y.flac"}};
    std::sort(pairs.begin(), pairs.end());
    for (const CriteriaOrder order : {CriteriaOrder{1, 2, 3, 4, 5}, CriteriaOrder{5, 1, 2, 3, 4}}) {
        do {
            CResultsModel fresh{details};
            for (const auto& [a, b] : pairs) {
                const std::u16string first(a);
                fresh.AddPair(PairRecord{a, first.starts_with(u"/a") ? 1 : 2, b,
                                         std::u16string_view(b).starts_with(u"/a") ? 1 : 2, -1.0f, 1.0f,
                                         1.0f});
            }
            fresh.FlushQueue();
            AutomarkRules rules;
            rules.order = order;
            fresh.Automark(rules, &disk);
            std::set<std::u16string> markedFiles;
            for (int32_t row = 0; row < fresh.RowCount(); ++row) {
                if (fresh.Row(row).marked) {
                    const std::u16string& file = fresh.RowFile(row);
                    markedFiles.insert(disk.names.count(file) != 0 ? disk.names.at(file) : file);
                }
            }
            EXPECT_EQ(markedFiles.size(), 1u) << Layout(fresh);
        } while (std::next_permutation(pairs.begin(), pairs.end()));
    }
}

// Identical copies whose pairs form a cycle: one copy stays unmarked whatever the order of the pairs.
TEST_F(MarkTest, AutomarkKeepsOneFileOfEverySetOfCopies) {
    std::vector<std::pair<const char16_t*, const char16_t*>> cycle{{u"A", u"B"}, {u"B", u"C"}, {u"C", u"A"}};
    std::sort(cycle.begin(), cycle.end());
    do {
        CResultsModel fresh{details};
        for (const auto& [a, b] : cycle) {
            fresh.AddPair(PairRecord{a, 0, b, 0, -1.0f, 1.0f, 1.0f});
        }
        fresh.FlushQueue();
        fresh.Automark(AutomarkRules{});
        PathSet unmarked;
        for (int32_t row = 0; row < fresh.RowCount(); ++row) {
            if (!fresh.Row(row).marked) {
                unmarked.insert(fresh.RowFile(row));
            }
        }
        EXPECT_EQ(unmarked.size(), 1u) << Layout(fresh);
    } while (std::next_permutation(cycle.begin(), cycle.end()));
}

TEST_F(MarkTest, CountsForTheMarkedCommandsAreFiles) {
    // B stands in three groups: marked, it is one file.
    Batch({{u"A", u"B"}, {u"C", u"B"}, {u"B", u"D"}});
    Batch({{u"B", u"E"}});
    model.SetMark(Paths({u"B"}), true);
    const SelectionCounts counts = CountSelection(model, {RowOf(u"B"), RowOf(u"B", 1), RowOf(u"A")});
    EXPECT_EQ(counts.markedFiles, 1);
    EXPECT_EQ(counts.markedPairRows, 2);
    EXPECT_EQ(counts.selectedFiles, 2);
    EXPECT_EQ(counts.selectedPairRows, 2);
}

} // namespace
