// The pair loop of a compare job against the plain all-pairs loop it stands for: the same pairs, in the
// same order, with bit-identical scores, whatever filters, groups and ignores rule pairs out.
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/PairLoop.h"
#include "engine/dsp/Correlation.h"
#include "engine/ports/ResultsSink.h"
#include "tests/engine/SyntheticRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

using namespace kes::comparer;

namespace {

// Keeps every pair the loop under test reports, in arrival order, so the order can be checked
// against the reference. File info and clear requests are dropped, and AddPair always returns
// S_OK, so the loop never sees a failing sink.
class CollectingSink final : public IResultsSink {
public:
    HResult AddPair(const PairRecord& pair) override {
        pairs.push_back(pair);
        return S_OK;
    }
    void AddFileInfo(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view,
                     uint32_t, uint32_t, uint32_t) override {}
    void ClearResults() override {}
    std::vector<PairRecord> pairs;
};

// The plain loop: every record, every rule checked pair by pair, every score from scratch (the tags score
// is the product's own: the loop does not change it).
namespace reference {

// Any value not above zero gives +0, including -0 and NaN, since a comparison with NaN is false.
// For example, -0.2 gives 0, 1.3 gives 1 and 0.4 stays 0.4.
float Clamp01(float value) {
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// Empty vectors, or vectors of different sizes, score 0 rather than being correlated over a length
// only one of them has.
float VectorLikeness(const CAlignedVector& a, const CAlignedVector& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0.0f;
    }
    return std::fabs(Correlation(a.data(), a.size(), b.data()));
}

// Returns the weighted root of squares, with the spectrum weighing 0.6 and skeleton and deflection
// 0.2 each. With a=1 and b=c=0 it gives sqrt(0.6) ≈ 0.775, and with all three at 1 it gives about
// 1, which the clamp keeps within 1. The caller guarantees at least 1025 spectrum values.
float ContentScore(const FileRecord& o, const FileRecord& u) {
    const float a = std::fabs(Correlation(o.spectrum.data(), 1025, u.spectrum.data()));
    const float b = VectorLikeness(o.skeleton, u.skeleton);
    const float c = VectorLikeness(o.deflection, u.deflection);
    return Clamp01(std::sqrt(0.6f * a * a + 0.2f * b * b + 0.2f * c * c));
}

// Each record's fingerprint as the comparer keeps it prepared: the loop does not change the precise score.
const kes::PreparedFingerprint& Prepared(const FileRecord& record) {
    // Any null pointer from GetPrepared is flagged as a test failure through EXPECT_NE. The
    // HResult is not inspected.
    HResult hr = S_OK;
    const kes::PreparedFingerprint* prepared = GetPrepared(record, hr);
    EXPECT_NE(prepared, nullptr);
    return *prepared;
}

// For record o, walks the whole table in table order and appends, without clearing out, each pair
// with an earlier-stamped record that passes every rule.
void CompareWithEarlier(const State& state, const FileRecord& o, const ComparerSettings& settings,
                        kes::PreciseWorkspace& workspace, std::vector<PairRecord>& out) {
    // A group of 1 or more puts o in a group whose members are not paired with each other. A group
    // of 0 or below pairs o with everyone.
    const int32_t group = o.group.load();
    const int32_t methods = settings.methods;
    for (const FileRecord* u = state.table.Next(nullptr); u != nullptr; u = state.table.Next(u)) {
        // Sequence 0 marks an unstamped record, which is skipped. Only records stamped strictly
        // before o count, so each unordered pair is visited once, from its later record.
        if (u->sequence.load() == 0 || u->sequence.load() >= o.sequence.load() ||
            (group >= 1 && u->group.load() == group)) {
            continue;
        }
        // Both orders are looked up, because the test stores ignored pairs either way round.
        if (state.ignores.FindPair(std::u16string_view(u->path), std::u16string_view(o.path)) != nullptr ||
            state.ignores.FindPair(std::u16string_view(o.path), std::u16string_view(u->path)) != nullptr) {
            continue;
        }
        // The duration filter applies only when its method bit is set, the ratio exceeds 1e-6 and
        // both durations are nonzero. With ratio 0.9, durations 200 and 230 give 200 < 207, so the
        // pair is skipped; 210 and 230 give 210 ≥ 207, so it is kept.
        if ((methods & kMethodDuration) != 0 && settings.duration > 1e-6f && o.duration != 0 &&
            u->duration != 0) {
            const float shorter = static_cast<float>(std::min(o.duration, u->duration));
            const float longer = static_cast<float>(std::max(o.duration, u->duration));
            if (shorter < settings.duration * longer) {
                continue;
            }
        }
        // A method that does not run leaves its score at the PairRecord default.
        PairRecord pair;
        if ((methods & kMethodPrecise) != 0 && o.BandLength() >= kes::kPreciseWindow &&
            u->BandLength() >= kes::kPreciseWindow) {
            pair.precise = Clamp01(kes::CalculatePrecise(Prepared(o), Prepared(*u), workspace));
        }
        // ContentScore reads 1025 spectrum values, so both spectra must be longer than 1024.
        if ((methods & kMethodContent) != 0 && o.spectrum.size() > 1024 && u->spectrum.size() > 1024) {
            pair.content = ContentScore(o, *u);
        }
        if ((methods & kMethodTags) != 0) {
            pair.tags = Clamp01(kes::comparer::TagsScore(*u, o));
        }
        // A pair is reported when any enabled method reaches its threshold, with equality
        // counting. A disabled method's score never counts. With all thresholds at 0, every pair
        // that gets past the filters is reported.
        if (((methods & kMethodTags) != 0 && pair.tags >= settings.tags) ||
            ((methods & kMethodContent) != 0 && pair.content >= settings.content) ||
            ((methods & kMethodPrecise) != 0 && pair.precise >= settings.precise)) {
            // path1 is always the later record o. group2 is filled only when o itself is grouped
            // and is 0 otherwise.
            pair.path1 = o.path;
            pair.group1 = group;
            pair.path2 = u->path;
            pair.group2 = group >= 1 ? u->group.load() : 0;
            out.push_back(pair);
        }
    }
}

} // namespace reference

// Scores compared bit for bit, so that -0 or a last-place difference shows.
void ExpectSamePairs(const std::vector<PairRecord>& expected, const std::vector<PairRecord>& actual) {
    // Sizes are asserted first, so the loop never indexes past the shorter list.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PairRecord& e = expected[i];
        const PairRecord& a = actual[i];
        // A mismatch here stops the check, because every later pair would be misaligned too.
        ASSERT_TRUE(e.path1 == a.path1 && e.path2 == a.path2 && e.group1 == a.group1 && e.group2 == a.group2)
            << "pair " << i;
        // Equal NaN bits pass here, where == would fail.
        EXPECT_EQ(std::bit_cast<uint32_t>(e.tags), std::bit_cast<uint32_t>(a.tags)) << "pair " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(e.content), std::bit_cast<uint32_t>(a.content)) << "pair " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(e.precise), std::bit_cast<uint32_t>(a.precise)) << "pair " << i;
    }
}

// methods is a kMethod* mask, and groups and seed feed the synthetic table. ignoredPairs counts
// attempts: self-pairs and pairs already ignored are skipped, so fewer may be stored.
struct LoopCase {
    const char* name;
    int32_t methods;
    float sensitivity; // tags and content; precise keeps 0.30 unless 0
    int groups;
    int ignoredPairs;
    unsigned seed;
};

// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

class PairLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(PairLoopTest, ReportsWhatThePlainLoopReports) {
    const LoopCase& c = GetParam();
    State state;
    // Builds 240 records, with the case's group count and seed.
    FillSyntheticTable(state, SyntheticTableOptions{240, 310, c.groups, c.seed});
    std::vector<const FileRecord*> records;
    for (const FileRecord* r = state.table.Next(nullptr); r != nullptr; r = state.table.Next(r)) {
        records.push_back(r);
    }
    // Stamp order, as a scan compares them; each record against all stamped before it.
    std::sort(records.begin(), records.end(), [](const FileRecord* a, const FileRecord* b) {
        return a->sequence.load() < b->sequence.load();
    });
    // Ignored pairs among takes of one song (neighbours in stamp order) and across the table, either way
    // round; some files are named by several.
    std::mt19937 random(c.seed);
    // Even i pairs a record with its stamp-order neighbour, wrapping at the end; odd i pairs it
    // with a random record. Every third i swaps which path comes first. A self-pair, or a pair
    // already ignored in either order, is never passed to AddIgnorePair.
    for (int i = 0; i < c.ignoredPairs; ++i) {
        const size_t first = random() % records.size();
        const size_t second = i % 2 == 0 ? (first + 1) % records.size() : random() % records.size();
        const FileRecord& a = *records[i % 3 == 0 ? second : first];
        const FileRecord& b = *records[i % 3 == 0 ? first : second];
        if (&a != &b && !state.ignores.FindPair(std::u16string_view(a.path), std::u16string_view(b.path)) &&
            !state.ignores.FindPair(std::u16string_view(b.path), std::u16string_view(a.path))) {
            ASSERT_EQ(AddIgnorePair(state, a.path, b.path), S_OK);
        }
    }
    // Sensitivity 0 also lowers the precise threshold, so every pair with an enabled method is
    // reported.
    ComparerSettings settings;
    settings.methods = c.methods;
    settings.tags = settings.content = c.sensitivity;
    if (c.sensitivity == 0.0f) {
        settings.precise = 0.0f;
    }
    kes::PreciseWorkspace workspace;
    CollectingSink sink;
    PairRecord scratch;
    // The loop under test shares the reference's workspace and writes through a scratch record
    // into the collecting sink.
    PairOutput output{workspace, scratch, &sink};
    std::vector<PairRecord> expected;
    // Both loops handle each record before the next, and the first failing HResult stops the test.
    for (const FileRecord* o : records) {
        reference::CompareWithEarlier(state, *o, settings, workspace, expected);
        ASSERT_EQ(CompareWithEarlier(state, *o, settings, output), S_OK);
    }
    // An empty reference list would make the comparison prove nothing.
    EXPECT_FALSE(expected.empty());
    ExpectSamePairs(expected, sink.pairs);
}

// kAll includes the duration filter; cases without the filter clear that bit.
constexpr int32_t kAll = kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration;
INSTANTIATE_TEST_SUITE_P(
    Settings, PairLoopTest,
    ::testing::Values(LoopCase{"Defaults", kAll, 0.75f, 0, 0, 1},
                      LoopCase{"EverythingReported", kAll & ~kMethodDuration, 0.0f, 0, 0, 2},
                      LoopCase{"LowWithDurationFilter", kAll, 0.3f, 0, 40, 3},
                      LoopCase{"GroupsAndIgnores", kAll & ~kMethodDuration, 0.5f, 3, 60, 4},
                      LoopCase{"TagsOnly", kMethodTags, 0.5f, 2, 20, 5},
                      LoopCase{"ContentOnlyWithDurationFilter", kMethodContent | kMethodDuration, 0.2f, 0, 0,
                               6}),
    [](const ::testing::TestParamInfo<LoopCase>& param) { return std::string(param.param.name); });

// Records that arrive while a scan runs (an exclusive hold between two compares) are compared with.
TEST(PairLoopTableTest, RecordsAddedBetweenComparesTakePart) {
    // Builds a 60-record table, then after the first compare adds a second batch of 60 from a
    // different seed.
    State state;
    FillSyntheticTable(state, SyntheticTableOptions{60, 310, 0, 11});
    ComparerSettings settings;
    settings.tags = settings.content = 0.3f;
    kes::PreciseWorkspace workspace;
    CollectingSink sink;
    PairRecord scratch;
    PairOutput output{workspace, scratch, &sink};
    // The first record in table order is compared once before the additions. Its reported pairs
    // are discarded below.
    const FileRecord* first = state.table.Next(nullptr);
    ASSERT_EQ(CompareWithEarlier(state, *first, settings, output), S_OK);
    {
        // The exclusive hold stands for a writer adding records between two compares. It is
        // released at the end of the block, before comparing resumes.
        auto hold = state.tableLock.LockExclusive();
        FillSyntheticTable(state, SyntheticTableOptions{60, 310, 0, 12});
    }
    sink.pairs.clear();
    std::vector<PairRecord> expected;
    // This time records are taken in table order rather than sorted by stamp. The stamp rule still
    // decides which pairs exist.
    for (const FileRecord* o = state.table.Next(nullptr); o != nullptr; o = state.table.Next(o)) {
        reference::CompareWithEarlier(state, *o, settings, workspace, expected);
        ASSERT_EQ(CompareWithEarlier(state, *o, settings, output), S_OK);
    }
    EXPECT_FALSE(expected.empty());
    ExpectSamePairs(expected, sink.pairs);
}

// The same correlation whether summed alone or in lanes beside other arrays, with and without vector
// instructions, for lengths the content vectors have (with and without a remainder past whole vectors) and
// for constant arrays (denominator 0).
TEST(CorrelationLanesTest, EachLaneIsTheCorrelationBitForBit) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-3.0f, 40.0f);
    using LanesFunction = void (*)(const float*, CorrelationMoments, const float* const*,
                                   const CorrelationMoments*, int64_t, float*);
    // Runs the vector lanes function and the plain one with identical inputs.
    for (const LanesFunction lanesFunction : {&CorrelationLanes, &CorrelationLanesPlain}) {
        for (const int64_t n : {int64_t{1}, int64_t{8}, int64_t{10}, int64_t{100}, int64_t{1025}}) {
            // Array 0 is the one each lane is correlated with; arrays 1 to kCorrelationLanes feed
            // one lane each.
            std::vector<std::vector<float>> arrays(kCorrelationLanes + 1, std::vector<float>(n));
            for (auto& array : arrays) {
                for (float& v : array) {
                    v = value(random);
                }
            }
            // The constant array feeds lane 2.
            std::fill(arrays[3].begin(), arrays[3].end(), 2.5f);
            const float* lanes[kCorrelationLanes];
            CorrelationMoments moments[kCorrelationLanes];
            for (int k = 0; k < kCorrelationLanes; ++k) {
                lanes[k] = arrays[k + 1].data();
                // Each lane's moments are computed separately and passed beside its array, as the
                // lanes function expects.
                moments[k] = MomentsOf(lanes[k], n);
            }
            float out[kCorrelationLanes];
            lanesFunction(arrays[0].data(), MomentsOf(arrays[0].data(), n), lanes, moments, n, out);
            for (int k = 0; k < kCorrelationLanes; ++k) {
                EXPECT_EQ(std::bit_cast<uint32_t>(out[k]),
                          std::bit_cast<uint32_t>(Correlation(arrays[0].data(), n, lanes[k])))
                    << "n " << n << " lane " << k;
            }
        }
    }
}

} // namespace
