/*
 * Runs the comparer's ProcessFile from eight threads over forty generated files: ten songs, each
 * present in several copies that differ only by path. Every thread has its own decoders and
 * context, but all share the owner and stop flag. They take file indices from one atomic counter
 * until the list is used up. After the joins, the reported pairs are keyed by their unordered
 * paths and must match exactly the pairs of copies of the same song. The shared counters must also
 * show all forty files done.
 */
#include "tests/engine/ComparerTestSupport.h"

#include <map>
#include <set>
#include <thread>

namespace {

class ComparerThreadTest : public ComparerTest {};

// Ten songs with one to seven copies each: every copy pair is reported once, by whichever thread
// prepares the later of the two, and no other pair is.
TEST_F(ComparerThreadTest, EightThreadsReportEveryDuplicatePairOnce) {
    SetMethods(kMethodTags | kMethodPrecise | kMethodDuration);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const char* titles[] = {"Quartz Meadow", "Velvet Engine", "Hollow Pines", "Copper Sky",     "Night Ferry",
                            "Glass Harbor",  "Iron Lullaby",  "Paper Comets", "Silent Orchard", "Lunar Tide"};
    const char* artists[] = {"Bexley",  "Orun",    "Maddox", "Yvaine",  "Tolliver",
                             "Kasimir", "Renwick", "Ulla",   "Fenwick", "Zorath"};
    // The copies add up to 40 files, and the same-song pairs to 0+1+3+6+10+21+15+10+6+3 = 75,
    // which is the count the map must reach.
    const int copies[] = {1, 2, 3, 4, 5, 7, 6, 5, 4, 3};
    std::vector<std::pair<std::u16string, int>> files;
    for (int song = 0; song < 10; ++song) {
        for (int copy = 0; copy < copies[song]; ++copy) {
            // Each song has its own title, artist and tone frequency (200 Hz plus 50 per song),
            // and its copies share all of these, so only same-song files should match.
            const std::string name = "s" + std::to_string(song) + "/c" + std::to_string(copy) + ".syn";
            files.emplace_back(Syn(name, {std::string("title=") + titles[song],
                                          std::string("artist=") + artists[song], "rate=22050", "channels=1",
                                          "ms=31000", "freq=" + std::to_string(200 + 50 * song)}),
                               song);
        }
    }
    ASSERT_EQ(files.size(), 40u);
    // The forty files are announced as queued up front, so the queued counter reads 40 at the end.
    PartsOf(Engine()).jobs.AddQueued(40);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            CDecoders decoders;
            ComparerContext context(m_owner, m_stop, decoders);
            // The post-increment of the atomic hands each index to exactly one thread, and a
            // thread stops once its index passes the list.
            for (size_t i = next++; i < files.size(); i = next++) {
                EXPECT_EQ(Comparer().ProcessFile(context, files[i].first, 0), 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::map<std::pair<std::u16string, std::u16string>, int> seen;
    for (const auto& pair : m_results.Pairs()) {
        // minmax orders the two paths, so a pair reported either way round falls on the same key.
        auto key = std::minmax(pair.path, pair.partner);
        ++seen[{key.first, key.second}];
    }
    size_t expected = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            auto key = std::minmax(files[i].first, files[j].first);
            const auto found = seen.find({key.first, key.second});
            if (files[i].second == files[j].second) {
                ++expected;
                ASSERT_NE(found, seen.end());
                EXPECT_EQ(found->second, 1);
            } else {
                EXPECT_EQ(found, seen.end());
            }
        }
    }
    // Since every same-song pair was found and no other listed pair was, a map of exactly the
    // expected size also rules out pairs with paths outside the list.
    EXPECT_EQ(seen.size(), expected);
    EXPECT_EQ(Counters().Done(), 40);
    EXPECT_EQ(Counters().Queued(), 40);
    EXPECT_EQ(Comparer().GetSequenceCounter(), 40);
}

} // namespace
