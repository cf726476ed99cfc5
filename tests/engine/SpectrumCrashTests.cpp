// A decoder that crashes the spectrum thread, with the crash handlers installed and a fake reporter. Runs
// unsanitised (a sanitizer owns the fatal signals).
#include "engine/spectrum/SpectrumComputation.h"
#include "platform/Text.h"
#include "tests/engine/CrashEnvironment.h"
#include "tests/engine/SpectrumTestSupport.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/plugins/PluginTestSupport.h"

#include <gtest/gtest.h>

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CrashEnvironment);

class SpectrumCrashTest : public PluginHostTest {};

TEST_F(SpectrumCrashTest, ADecoderCrashIsReportedAndTheWindowCanBuildAgain) {
    Install("wav");
    Load();
    const int startsBefore = CrashEnvironment::Starts();
    const std::string bad = WriteFile("bad.syn", Descriptor({"crash=1"}));
    const std::string good = WriteFile("good.syn", Descriptor({"rate=8000", "ms=300"}));

    CSpectrumComputation computation;
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(bad), 1024, 50), S_OK);
    ASSERT_TRUE(WaitFor([&] { return CrashEnvironment::Starts() == startsBefore + 1; }));
    computation.Stop();
    EXPECT_EQ(computation.State(), CSpectrumComputation::kBuilding) << "the building text stays";
    EXPECT_FALSE(computation.Finished());

    // The program goes on, and a later build gets a decoder set of its own.
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(good), 1024, 50), S_OK);
    ASSERT_TRUE(WaitFor([&] { return computation.Finished(); }));
    EXPECT_EQ(computation.State(), CSpectrumComputation::kReady);
    EXPECT_EQ(CrashEnvironment::Starts(), startsBefore + 1);
}

} // namespace
