// End to end: a folder of files that ffmpeg encodes - clean, clipped, low-passed, mono at a low rate - is
// analysed through the real engine and decoder add-on into the analysis tab, and the ratings fall in that
// order.
#include "app/Config.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/QtWait.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/PostRegistry.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/screens/AnalysisSamples.h"

#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

// The FFmpeg libraries keep allocations from their initialisers for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

namespace {

TEST(AnalysisScanTest, RealFilesRateInTheOrderOfTheirFaults) {
    TempFolder program("kes-analysis-scan");
    ScopedEnv home("HOME", program.Path());
    ScopedEnv data("XDG_DATA_HOME", program.Path() + "/share");
    const std::string plugins = program.Path() + "/plugins";
    const std::string music = program.Path() + "/music";
    std::filesystem::create_directories(plugins);
    std::filesystem::create_directories(music);
    const std::filesystem::path decoder = KES_DECODER_FILE;
    std::filesystem::copy_file(decoder, plugins + "/" + decoder.filename().string());
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(program.Path())), 0);
    ASSERT_EQ(CExternals::InitFrom(plugins), 0);
    ASSERT_TRUE(MakeAnalysisSamples(music))
        << "ffmpeg could not make the files (scripts/setup.sh installs it)";
    WriteTextFile(music + "/notes.txt", "not audio");
    {
        CPostRegistry registry;
        CAnalysisView view(registry, AnalysisViewServices{});
        const auto files = static_cast<int32_t>(AnalysisSamples().size());
        ASSERT_TRUE(AnalyseWithEngine(music, files, view.Sink(),
                                      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
        ASSERT_TRUE(WaitFor([&] { return view.Model().RowCount() == files; }));
        EXPECT_EQ(view.Model().CheckInvariants(), "");

        // Sorted by rating from the lowest up: the samples in reverse.
        std::vector<std::string> names;
        for (int32_t row = 0; row < view.Model().RowCount(); ++row) {
            const AnalysisResult& record = view.Model().Record(row);
            const AnalysisData& d = record.data;
            names.push_back(std::filesystem::path(kes::Utf16ToUtf8(record.path)).filename().string());
            std::printf(
                "%-22s rating %.3f  rate %u  bitrate %u  ch %u  clip %g  max %.3f  mean %.2g  step %.2g  "
                "freq %.0f\n",
                names.back().c_str(), d.rating, d.sampleRate, d.bitRate, d.channels, d.clipping, d.maxLevel,
                d.meanLevel, d.smallestStep, d.highestFrequency);
        }
        std::vector<std::string> expected;
        for (const AnalysisSample& sample : AnalysisSamples()) {
            expected.insert(expected.begin(), sample.name);
        }
        EXPECT_EQ(names, expected);
        // Every fault costs: each rating is clearly below the one before.
        for (int32_t row = 1; row < view.Model().RowCount(); ++row) {
            EXPECT_LT(view.Model().Record(row - 1).data.rating + 0.05f, view.Model().Record(row).data.rating);
        }
        const AnalysisData& clean = view.Model().Record(files - 1).data;
        EXPECT_EQ(clean.clipping, 0.0f) << "a clean file reports no clipping, also in its first block";
        EXPECT_GT(clean.rating, 0.95f);
    }
    CExternals::Shutdown();
    CConfig::Close();
}

} // namespace
