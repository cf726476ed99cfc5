/*
 * Checks that ParseCommandLine sets its portable and dump flags from the argument text. Each case
 * gives an argument vector and the flags it expects, and a separate test passes a null vector.
 * Together the cases show a switch matches only as a whole word, in any ASCII letter case, either
 * bare or after one '/' or '-'. It matches in any position, the program path included, and every
 * other argument is ignored.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct SwitchCase {
    const char* name;
    std::vector<const char*> argv;
    bool portable;
    bool dump;
};

// Lets GoogleTest print a failing parameter as its case name instead of the struct's raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLineTest, ReadsTheSwitches) {
    const SwitchCase& c = GetParam();
    // The count is taken from the vector itself, so argc and argv always agree.
    const CommandLineSwitches switches = ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(switches.portable, c.portable);
    EXPECT_EQ(switches.dump, c.dump);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTest,
    ::testing::Values(
        SwitchCase{"none", {"/opt/k/kestrovane"}, false, false},
        SwitchCase{"slash", {"k", "/portable"}, true, false},
        SwitchCase{"dash", {"k", "-portable"}, true, false},
        SwitchCase{"bare", {"k", "portable"}, true, false},
        SwitchCase{"otherCase", {"k", "/PorTABLE"}, true, false},
        SwitchCase{"dumpOtherCase", {"k", "/DuMp"}, false, true},
        SwitchCase{"longerIsNotASwitch", {"k", "/portable2", "/dumpx", "portable "}, false, false},
        SwitchCase{"prefixIsNotASwitch", {"k", "/port", "/du"}, false, false},
        SwitchCase{"noBackslashForm", {"k", "\\portable"}, false, false},
        SwitchCase{"programPathCounts", {"PORTABLE"}, true, false},
        SwitchCase{"programPathDump", {"/dump", "x"}, false, true},
        SwitchCase{"dumpWithPortable", {"k", "/portable", "/dump"}, true, true},
        SwitchCase{"dumpBeforePortable", {"k", "/dump", "-portable"}, true, true},
        SwitchCase{"nonAsciiNeverMatches", {"k", "/portabl\xC3\xA9", "\xC4\xB0portable"}, false, false},
        SwitchCase{"othersIgnored", {"k", "--help", "", "/portable"}, true, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& param) { return std::string(param.param.name); });

// A nonzero count with a null vector must not be read through; both flags stay false.
TEST(CommandLine, NoArgumentVectorIsTheNormalMode) {
    const CommandLineSwitches switches = ParseCommandLine(3, nullptr);
    EXPECT_FALSE(switches.portable);
    EXPECT_FALSE(switches.dump);
}

} // namespace
