// The file an analysis saw goes into "state.dat" with its result and comes back with it, so that a
// removal from the analysis tab after a restart acts on that file only. Results of older files, which know
// no file, still load.
#include "StateTestSupport.h"
#include "engine/state/StateJob.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using kes::test::Bytes;
using kes::test::RecordBytes;

class Analyses final : public IStateAnalysis {
public:
    HResult SaveState(IStateRecordSink& saver) override {
        for (const StateAnalysisData& result : results) {
            saver.AddAnalyzeData(result);
        }
        return S_OK;
    }
    HResult AddResult(const StateAnalysisData& result) override {
        added.push_back(result);
        return S_OK;
    }
    std::vector<StateAnalysisData> results;
    std::vector<StateAnalysisData> added;
};

StateAnalysisData Result(std::u16string path, uint8_t seed, FileStamp file = {}) {
    StateAnalysisData result;
    result.path = std::move(path);
    for (size_t i = 0; i < result.block.size(); ++i) {
        result.block[i] = static_cast<uint8_t>(seed + i);
    }
    result.file = file;
    return result;
}

Bytes BlockOf(const StateAnalysisData& result) {
    return Bytes(result.block.begin(), result.block.end());
}

using AnalysisStampStateTest = kes::test::StateFolderTest;

TEST_F(AnalysisStampStateTest, AResultKeepsTheFileTheAnalysisSaw) {
    const StateAnalysisData stamped =
        Result(u"/m/s.wav", 3, {0x0102030405060708, 9, 4000, 1234, 0x1122334455667788});
    const StateAnalysisData older = Result(u"/m/o.wav", 5);
    Analyses analyses;
    analyses.results = {stamped, older};
    {
        CStateSaver saver(m_stateFile, {nullptr, nullptr, nullptr, &analyses, nullptr}, nullptr);
        ASSERT_EQ(m_stateFile.Reset(true), S_OK);
        ASSERT_EQ(saver.AddAnalyzeData(stamped), S_OK);
        ASSERT_EQ(saver.AddAnalyzeData(older), S_OK);
    }
    m_stateFile.Close();
    // Known: record 11, the stamp after the block. Not known: record 7 as before.
    const Bytes stampedBytes = RecordBytes()
                                   .U32(11)
                                   .Str(u"/m/s.wav")
                                   .U32(112)
                                   .Raw(BlockOf(stamped))
                                   .U64(0x0102030405060708)
                                   .U64(9)
                                   .U64(4000)
                                   .U64(1234)
                                   .U64(0x1122334455667788)
                                   .Get();
    const Bytes olderBytes = RecordBytes().U32(7).Str(u"/m/o.wav").U32(112).Raw(BlockOf(older)).Get();
    Bytes expected = stampedBytes;
    expected.insert(expected.end(), olderBytes.begin(), olderBytes.end());
    EXPECT_EQ(Records(), expected);

    const auto load = [&](const Bytes& records) {
        WriteState(records);
        Analyses restored;
        CStateLoader loader(m_stateFile, {nullptr, nullptr, nullptr, &restored, nullptr}, nullptr);
        EXPECT_EQ(loader.Run(), S_OK);
        m_stateFile.Close();
        return restored.added;
    };
    EXPECT_EQ(load(expected), (std::vector<StateAnalysisData>{stamped, older}));
    // Cut inside the stamp: the record is lost as a whole, what came before stays.
    Bytes cut = olderBytes;
    cut.insert(cut.end(), stampedBytes.begin(), stampedBytes.end() - 12);
    EXPECT_EQ(load(cut), std::vector<StateAnalysisData>{older});
    // A block of another size is passed over with its stamp, and the record after it is read.
    Bytes other =
        RecordBytes().U32(11).Str(u"/m/x.wav").U32(4).U32(0).U64(1).U64(2).U64(3).U64(4).U64(5).Get();
    other.insert(other.end(), olderBytes.begin(), olderBytes.end());
    EXPECT_EQ(load(other), std::vector<StateAnalysisData>{older});
}

} // namespace
