// The results model: grouping, placement, removal, renumbering, the queues and the details cache.
#include "platform/AppMessages.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/results/CompareFiles.h"
#include "ui/core/results/KeptSelection.h"

#include <algorithm>
#include <optional>
#include <random>
#include <set>

namespace {

using ModelTest = ModelFixture;

// Each case starts from an empty model and feeds its batches in order; a layout string shows each
// group as its bracketed key followed by its partners in row order, with groups separated by a
// bar.
TEST_F(ModelTest, GroupsOpenJoinAndRefuse) {
    struct Case {
        const char* name;
        std::vector<std::vector<P>> batches;
        const char* layout;
    };
    // Worked case "the larger group wins": before the last batch A has one partner and C has two,
    // so the pair A-C joins C's group with A as the partner. In "counts before the batch decide",
    // C's group does not exist before that batch, so its count is zero and A-C joins A's group
    // even though C ends the batch with two partners.
    const Case cases[] = {
        {"a pair opens a group keyed by its first file", {{{u"A", u"B"}}}, "[A] B"},
        {"a second pair of the key joins", {{{u"A", u"B"}}, {{u"A", u"C"}}}, "[A] B C"},
        {"the partner's side joins too", {{{u"A", u"B"}}, {{u"C", u"A"}}}, "[A] B C"},
        {"files that key no group open a new one",
         {{{u"A", u"B"}, {u"A", u"C"}}, {{u"B", u"C"}}},
         "[A] B C | [B] C"},
        {"a file with itself is refused", {{{u"A", u"A"}, {u"A", u"B"}}}, "[A] B"},
        {"the same pair again is refused", {{{u"A", u"B"}}, {{u"A", u"B"}}}, "[A] B"},
        {"the reversed pair is refused", {{{u"A", u"B"}, {u"B", u"A"}}}, "[A] B"},
        {"a tie joins the first file's group and keeps the other",
         {{{u"A", u"B"}}, {{u"C", u"D"}}, {{u"A", u"C"}}},
         "[A] B C | [C] D"},
        {"the larger group wins",
         {{{u"A", u"B"}}, {{u"C", u"D"}, {u"C", u"E"}}, {{u"A", u"C"}}},
         "[A] B | [C] D E A"},
        {"counts before the batch decide",
         {{{u"A", u"B"}}, {{u"C", u"D"}, {u"C", u"E"}, {u"A", u"C"}}},
         "[A] B C | [C] D E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are called so no group, pair or queued work from the previous case leaks
        // into the next.
        model.ClearResults();
        model.Clear();
        for (const auto& batch : c.batches) {
            Batch(batch);
        }
        EXPECT_EQ(Layout(model), c.layout);
    }
}

// The second batch touches groups at both ends and opens a new one in between its other pairs, so
// every row after the first group must shift.
TEST_F(ModelTest, BatchTouchingFirstAndLastGroupsPlacesEveryRow) {
    Batch({{u"A", u"B"}, {u"C", u"D"}, {u"E", u"F"}});
    Batch({{u"E", u"G"}, {u"A", u"H"}, {u"X", u"Y"}, {u"A", u"I"}, {u"C", u"J"}});
    EXPECT_EQ(Layout(model), "[A] B H I | [C] D J | [E] F G | [X] Y");
    // Header rows are counted as rows: [A]=0, B=1, H=2, I=3, [C]=4, D=5, J=6, [E]=7, F=8, G=9.
    EXPECT_EQ(model.FindGroup(u"E")->headerRow, 7);
    // The pair was placed as E-G, so this also shows that FindPair finds a pair given in reversed
    // order.
    EXPECT_EQ(model.FindPair(u"G", u"E")->row, 9);
}

TEST_F(ModelTest, RemovalDropsRowsAndRenumbers) {
    // Rows before removal: [A]=0 B=1 [C]=2 D=3 E=4 [F]=5 G=6. Removing B takes rows 0 and 1, so
    // the returned replacement is 0, where the [C] header now sits.
    Batch({{u"A", u"B"}, {u"C", u"D"}, {u"C", u"E"}, {u"F", u"G"}});
    // The only pair of a group takes its header along; later groups move up and shade from the top.
    EXPECT_EQ(model.RemoveFiles(Paths({u"B"}), 1), 0);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[C] D E | [F] G");
    // Shading alternates by group from the top, so after the shift C is unshaded and F is shaded.
    EXPECT_FALSE(model.FindGroup(u"C")->shade);
    EXPECT_TRUE(model.FindGroup(u"F")->shade);

    // The focused row removed: the row that moved into its place.
    EXPECT_EQ(model.RemoveFiles(Paths({u"D"}), 1), 1);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[C] E | [F] G");
    // The last row removed: the new last row.
    EXPECT_EQ(model.RemoveFiles(Paths({u"G"}), 3), 1);
    ExpectSound();
    // With no focus given (-1) the result stays -1, and removing the last key empties the model.
    EXPECT_EQ(model.RemoveFiles(Paths({u"C"}), -1), -1);
    EXPECT_EQ(model.RowCount(), 0);
    ExpectSound();
}

TEST_F(ModelTest, RemovingAKeyLeavesThePartnersOtherPairs) {
    // B is a partner in A's group and the key of its own group, so removing A must drop A-B
    // without touching B-X.
    Batch({{u"A", u"B"}, {u"A", u"C"}, {u"A", u"D"}, {u"B", u"X"}});
    EXPECT_EQ(Layout(model), "[A] B C D | [B] X");
    model.RemoveFiles(Paths({u"A"}), 0);
    ExpectSound();
    EXPECT_EQ(Layout(model), "[B] X");
}

TEST_F(ModelTest, AFailedAllocationPlacesNothingOfTheBatch) {
    // The batch's first pair refused (a file with itself, a pair already shown) must not leave the roll-back
    // erasing from a position that is already gone.
    const std::vector<std::pair<const char*, std::vector<P>>> cases = {
        {"accepted first", {{u"A", u"C"}, {u"D", u"E"}, {u"F", u"G"}}},
        {"a self pair first", {{u"Q", u"Q"}, {u"A", u"C"}, {u"D", u"E"}, {u"F", u"G"}}},
        {"a repeated pair first", {{u"B", u"A"}, {u"A", u"C"}, {u"D", u"E"}, {u"F", u"G"}}},
        {"refused in between", {{u"A", u"C"}, {u"A", u"A"}, {u"D", u"E"}, {u"F", u"G"}}},
    };
    for (const auto& [name, queued] : cases) {
        SCOPED_TRACE(name);
        model.ClearResults();
        model.Clear();
        // One pair is placed first so that the repeated-pair case has something to repeat.
        Batch({{u"A", u"B"}});
        for (const P& pair : queued) {
            Queue(pair.a, pair.b);
        }
        // The injected failure hits during the flush, and the batch must then be rolled back as a
        // whole.
        model.FailAllocationAfterForTesting(4);
        model.FlushQueue();
        ExpectSound();
        EXPECT_EQ(Layout(model), "[A] B");
        EXPECT_EQ(model.PairCount(), 1u);
        // Placing A-C again must succeed, which shows the rolled-back batch left no pair
        // registered that would be refused as a repeat.
        Batch({{u"A", u"C"}});
        EXPECT_EQ(Layout(model), "[A] B C");
    }
}

TEST_F(ModelTest, OnePostPerBurstAndClearKeepsLaterPairs) {
    // Two queued pairs before any flush produce a single post to target 7.
    Queue(u"A", u"B");
    Queue(u"A", u"C");
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0], std::make_pair(PostTarget{7}, WM_NEWRESULTS));
    model.FlushQueue();
    // Details stored directly are kept apart from the rows and, as checked below, outlive the new
    // scan without any read.
    model.AddFileInfo(u"/m/A", u"t", u"a", u"al", 1000, 128000, 5);
    Queue(u"D", u"E");
    // After a flush the next queued pair posts again.
    EXPECT_EQ(poster.posts.size(), 2u);
    model.FlushQueue();

    // A new scan: what was queued goes; what comes after the clear notice stays, whichever of the two
    // notices is handled first.
    Queue(u"H", u"I");
    model.ClearResults();
    EXPECT_EQ(poster.posts.back().second, WM_CLEARRESULTS);
    Queue(u"F", u"G");
    // Here the flush runs before Clear: the pair queued before ClearResults is dropped while the
    // pair queued after it is placed.
    EXPECT_TRUE(model.FlushQueue());
    EXPECT_FALSE(model.Clear());
    ExpectSound();
    EXPECT_EQ(Layout(model), "[F] G");
    // No read happened because the lookup below is served from the stored details.
    EXPECT_EQ(details.reads, 0);
    ASSERT_NE(model.GetInfo(u"/m/A"), nullptr);
    EXPECT_EQ(model.GetInfo(u"/m/A")->name, u"A");
    EXPECT_EQ(details.reads, 0);
}

TEST_F(ModelTest, DetailsAreCachedButUnreadableFilesAskAgain) {
    // Only registered files can be read; any other path yields no details.
    details.Add(u"/m/song.mp3", 128000);
    ASSERT_NE(model.GetInfo(u"/m/song.mp3"), nullptr);
    model.GetInfo(u"/m/song.mp3");
    // The second lookup comes from the cache, so only one read is counted.
    EXPECT_EQ(details.reads, 1);
    EXPECT_EQ(model.GetInfo(u"/m/song.mp3")->folder, u"/m");
    // Two files whose names differ only in case are two files.
    EXPECT_EQ(model.GetInfo(u"/m/Song.mp3"), nullptr);
    EXPECT_EQ(model.GetInfo(u"/m/Song.mp3"), nullptr);
    // A failed read is not cached: each of the two lookups of the unknown file reads again, making
    // three reads in all.
    EXPECT_EQ(details.reads, 3);
    model.ForgetInfo(u"/m/song.mp3");
    model.GetInfo(u"/m/song.mp3");
    // ForgetInfo drops the cached entry, so the next lookup reads again.
    EXPECT_EQ(details.reads, 4);
}

TEST(CompareFilesByOrderTest, Criteria) {
    const auto info = [](uint32_t bitrate, uint32_t size, uint32_t duration, std::u16string artist,
                         std::u16string title, std::u16string album) {
        ResultFileInfo file;
        file.bitrate = bitrate;
        file.size = size;
        file.duration = duration;
        file.artist = std::move(artist);
        file.title = std::move(title);
        file.album = std::move(album);
        return file;
    };
    // A positive result means the first file ranks higher; size and duration rank the larger value
    // higher, as faster's smaller size and shorter duration give -1 when those come first.
    const ResultFileInfo plain = info(128000, 1000, 60000, u"", u"", u"");
    const ResultFileInfo richer = info(128000, 1000, 60000, u"a", u"t", u"");
    const ResultFileInfo longer = info(128000, 1000, 60000, u"artist", u"t", u"");
    const ResultFileInfo faster = info(320000, 900, 59000, u"", u"", u"");
    // With a signed comparison this bit rate would rank below 128000; it must rank above it.
    const ResultFileInfo huge = info(0xFFFFFFFFu, 1000, 60000, u"", u"", u"");
    struct Case {
        const char* name;
        CriteriaOrder order;
        const ResultFileInfo* a;
        int32_t groupA;
        const ResultFileInfo* b;
        int32_t groupB;
        int expected;
    };
    const Case cases[] = {
        {"higher bit rate", {1, 2, 3, 4, 5}, &faster, 0, &plain, 0, 1},
        {"bit rate compares unsigned", {1, 2, 3, 4, 5}, &plain, 0, &huge, 0, -1},
        {"size first", {2, 1, 3, 4, 5}, &faster, 0, &plain, 0, -1},
        {"duration first", {3, 1, 2, 4, 5}, &faster, 0, &plain, 0, -1},
        {"more filled tags", {4, 1, 2, 3, 5}, &richer, 0, &plain, 0, 1},
        {"equal counts: longer tags", {4, 1, 2, 3, 5}, &richer, 0, &longer, 0, -1},
        {"lower folder group", {5, 1, 2, 3, 4}, &plain, 1, &plain, 2, 1},
        {"higher folder group", {5, 1, 2, 3, 4}, &plain, 3, &plain, 2, -1},
        {"codes outside 1..5 are passed over", {0, 9, -1, 1, 7}, &faster, 0, &plain, 0, 1},
        {"all equal", {1, 2, 3, 4, 5}, &plain, 1, &plain, 1, 0},
        {"an unreadable first file ranks lower", {1, 2, 3, 4, 5}, nullptr, 0, &plain, 0, -1},
        {"an unreadable second file ranks lower", {1, 2, 3, 4, 5}, &plain, 0, nullptr, 0, 1},
        {"two unreadable files are equal", {1, 2, 3, 4, 5}, nullptr, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareFilesByOrder(c.order, c.a, c.groupA, c.b, c.groupB), c.expected) << c.name;
    }
}

TEST(CriteriaOrderTest, ParsesOnlyPermutations) {
    // Any run of non-digits separates numbers, so the dash in "3-2" is a separator, not a minus
    // sign; duplicates, fewer than five numbers, an empty text and a number too large for 32 bits
    // all give the default order.
    const std::pair<std::u16string_view, CriteriaOrder> cases[] = {
        {u"3,1,2,5,4", {3, 1, 2, 5, 4}},       {u" 5;4 x3-2,1", {5, 4, 3, 2, 1}},
        {u"1,1,2,3,4", kDefaultCriteriaOrder}, {u"1,2,3", kDefaultCriteriaOrder},
        {u"", kDefaultCriteriaOrder},          {u"4294967297,1,2,3,4", kDefaultCriteriaOrder},
    };
    for (const auto& [text, expected] : cases) {
        // The order starts zeroed so each case shows that a refused text writes the default rather
        // than leaving the target untouched.
        CriteriaOrder order{};
        ParseCriteriaOrder(text, order);
        EXPECT_EQ(order, expected) << std::string(text.begin(), text.end());
    }
}

// The grouping rules written plainly: groups in opening order, each with its partners in arrival order.
class NaiveGroups {
public:
    // Partners keep the id of their pair so a removal can find both files of each pair.
    struct Group {
        std::u16string key;
        std::vector<std::pair<std::u16string, int>> partners; // partner, pair id
    };

    // Partner counts are snapshotted before the batch so that placements within the batch do not
    // sway which group wins.
    void AddBatch(const std::vector<std::pair<std::u16string, std::u16string>>& batch) {
        std::map<std::u16string, size_t> before;
        for (const Group& group : m_groups) {
            before[group.key] = group.partners.size();
        }
        std::vector<std::pair<size_t, std::pair<std::u16string, int>>> rows;
        for (const auto& [a, b] : batch) {
            if (a == b || m_pairs.count({a, b}) != 0 || m_pairs.count({b, a}) != 0) {
                continue;
            }
            m_pairs.insert({a, b});
            const int id = m_nextId++;
            m_ids[id] = {a, b};
            const auto ga = Find(a);
            const auto gb = Find(b);
            if (ga && gb) {
                // The comparison is strict, so a tie (including two groups opened in this batch,
                // both counted as zero) goes to the first file's group.
                const bool second = Count(before, b) > Count(before, a);
                rows.push_back({second ? *gb : *ga, {second ? a : b, id}});
            } else if (ga) {
                rows.push_back({*ga, {b, id}});
            } else if (gb) {
                rows.push_back({*gb, {a, id}});
            } else {
                // The group is opened at once so later pairs of the same batch can join it, while
                // its partners are only appended after the loop.
                m_groups.push_back({a, {}});
                rows.push_back({m_groups.size() - 1, {b, id}});
            }
        }
        // Rows are applied in arrival order, so each group's partners follow the order their pairs
        // were accepted.
        for (const auto& [group, partner] : rows) {
            m_groups[group].partners.push_back(partner);
        }
    }

    // Every pair naming the file is dropped wherever it sits, and its entry in the pair set goes
    // too, so the same pair can be accepted again later.
    void RemoveFile(const std::u16string& file) {
        for (Group& group : m_groups) {
            std::erase_if(group.partners, [&](const auto& partner) {
                const auto& [a, b] = m_ids[partner.second];
                if (a != file && b != file) {
                    return false;
                }
                m_pairs.erase({a, b});
                return true;
            });
        }
        // A group with no partners left disappears together with its key.
        std::erase_if(m_groups, [](const Group& group) { return group.partners.empty(); });
    }

    std::string Layout() const {
        std::string text;
        for (const Group& group : m_groups) {
            text += (text.empty() ? "[" : " | [") + Narrow(group.key) + "]";
            for (const auto& partner : group.partners) {
                text += " " + Narrow(partner.first);
            }
        }
        return text;
    }

private:
    std::optional<size_t> Find(const std::u16string& key) const {
        for (size_t i = 0; i < m_groups.size(); ++i) {
            if (m_groups[i].key == key) {
                return i;
            }
        }
        return std::nullopt;
    }
    static size_t Count(const std::map<std::u16string, size_t>& before, const std::u16string& key) {
        const auto it = before.find(key);
        return it == before.end() ? 0 : it->second;
    }

    std::vector<Group> m_groups;
    // Pairs are stored in their accepted orientation; AddBatch checks both orientations against
    // this set.
    std::set<std::pair<std::u16string, std::u16string>> m_pairs;
    std::map<int, std::pair<std::u16string, std::u16string>> m_ids;
    int m_nextId = 0;
};

TEST_F(ModelTest, RandomBatchesAndRemovalsMatchAPlainRegrouping) {
    // A fixed seed makes every run replay the same rounds.
    std::mt19937 random(20261212);
    NaiveGroups naive;
    // Only twelve distinct files, so self pairs, repeats and merges into existing groups happen
    // often.
    const auto file = [&] { return std::u16string(1, static_cast<char16_t>(u'A' + random() % 12)); };
    // Files removed during a scan: the scan's later pairs of them are refused until the next scan.
    std::set<std::u16string> removed;
    for (int round = 0; round < 300; ++round) {
        // Every 60th round starts a new scan, which forgets the removed files and the model's
        // state.
        if (round % 60 == 59) {
            model.ClearResults();
            model.FlushQueue();
            naive = NaiveGroups();
            removed.clear();
        } else if (random() % 4 == 0) {
            const std::u16string gone = file();
            removed.insert(gone);
            naive.RemoveFile(gone);
            PathSet paths;
            paths.insert(gone);
            // The focus ranges from -1 to 18, including rows past the end.
            model.RemoveFiles(paths, static_cast<int32_t>(random() % 20) - 1);
            ExpectSound();
        } else {
            std::vector<std::pair<std::u16string, std::u16string>> batch;
            const int size = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < size; ++i) {
                const std::u16string a = file();
                const std::u16string b = file();
                // The model always receives the pair; only the plain model is spared pairs of
                // removed files, matching the model's refusal of them.
                Queue(a, b);
                if (removed.count(a) == 0 && removed.count(b) == 0) {
                    batch.push_back({a, b});
                }
            }
            naive.AddBatch(batch);
            model.FlushQueue();
            ExpectSound();
        }
        // ASSERT stops at the first round that diverges, so the reported round is where the models
        // first disagree.
        ASSERT_EQ(Layout(model), naive.Layout()) << "round " << round;
    }
}

} // namespace

namespace {

using SelectionTest = ModelFixture;

TEST_F(SelectionTest, SelectionAndFocusFollowTheirFiles) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> selected; // files of the selected rows; the first is focused
        std::function<int32_t(CResultsModel&)> change;
        const char* layout;
        std::vector<const char16_t*> after; // files of the rows selected afterwards; the first is focused
    };
    const Case cases[] = {
        {"a new pair placed into an earlier group",
         {u"D"},
         [this](CResultsModel&) {
             Batch({{u"A", u"E"}});
             return -1;
         },
         "[A] B E | [C] D",
         {u"D"}},
        {"sorting",
         {u"B", u"D"},
         [](CResultsModel& m) {
             // Sorting by file in descending order moves C's group above A's.
             m.Sort(CResultsModel::SortColumn::File, false);
             return -1;
         },
         "[C] D | [A] B",
         {u"B", u"D"}},
        {"removal above keeps the focus on its file",
         {u"D"},
         [](CResultsModel& m) { return m.RemoveFiles(Paths({u"B"}), 3); },
         "[C] D",
         {u"D"}},
        {"a removed focus goes to the row in its place",
         {u"B"},
         [](CResultsModel& m) { return m.RemoveFiles(Paths({u"B"}), 1); },
         "[C] D",
         {u"C"}},
    };
    // Before each change the rows are [A]=0 B=1 [C]=2 D=3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.ClearResults();
        model.Clear();
        Batch({{u"A", u"B"}, {u"C", u"D"}});
        std::vector<int32_t> rows;
        for (const char16_t* file : c.selected) {
            rows.push_back(RowOf(file));
        }
        // The selection is remembered by file before the change and mapped back to rows after it.
        const KeptSelection kept = KeepSelection(model, rows, rows.front());
        // Changes that remove nothing return -1, meaning there is no replacement row.
        const int32_t replacement = c.change(model);
        ExpectSound();
        ASSERT_EQ(Layout(model), c.layout);
        const RowSelection now = FollowSelection(model, kept, replacement);
        std::vector<std::string> files;
        for (const int32_t row : now.rows) {
            files.push_back(Narrow(model.RowFile(row)));
        }
        std::vector<std::string> expected;
        for (const char16_t* file : c.after) {
            expected.push_back(Narrow(file));
        }
        // Only the set of selected files is compared, since their row order differs between cases;
        // the focus is checked apart.
        std::sort(expected.begin(), expected.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
        ASSERT_GE(now.focus, 0);
        EXPECT_EQ(Narrow(model.RowFile(now.focus)), Narrow(c.after.front()));
    }
}

TEST_F(SelectionTest, ARearrangedRowIsFoundByItsFile) {
    // Only bit rates are registered, and high's is the larger.
    details.Add(u"low", 128000);
    details.Add(u"high", 320000);
    Batch({{u"low", u"high"}, {u"low", u"x"}});
    ASSERT_EQ(Layout(model), "[low] high x");
    const KeptSelection kept = KeepSelection(model, {RowOf(u"high")}, RowOf(u"high"));
    model.Rearrange(kDefaultCriteriaOrder);
    ExpectSound();
    // high ranks above low, so its pair leaves low's group and high becomes a key, while low-x
    // stays in low's group.
    ASSERT_EQ(Layout(model), "[high] low | [low] x");
    const RowSelection now = FollowSelection(model, kept);
    // The selected row showing high is now the header of its own group at row 0, found by its file
    // rather than its old row.
    EXPECT_EQ(now, (RowSelection{{0}, 0}));
}

} // namespace
