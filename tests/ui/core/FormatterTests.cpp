// The four value formatters at their boundaries, in English and under a locale with a decimal comma.
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/Formatters.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

struct FormatCase {
    uint32_t value;
    const char16_t* text;
};

// The translator is pointed at an empty folder for each test and reset afterwards, so the unit
// words come out in English.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override { CTranslator::InitAt(m_empty.Path()); }
    void TearDown() override { CTranslator::ResetForTesting(); }

    // All four formatters take a 32-bit value and return text, so one checker serves them all; the
    // value is printed on failure.
    static void Check(std::u16string (*format)(uint32_t), std::initializer_list<FormatCase> cases) {
        for (const FormatCase& c : cases) {
            EXPECT_EQ(format(c.value), c.text) << c.value;
        }
    }

private:
    TempFolder m_empty;
};

// Sizes under 102400 bytes show in Kb, as bytes divided by 1024 rounded to two decimals (102399
// gives 99.999, shown as 100.00). From 102400 bytes the unit is Mb, dividing by 1048576 (5000000
// gives 4.768, shown as 4.77).
TEST_F(FormatterTest, Size) {
    Check(FormatSize, {{0, u"0.00 Kb"},
                       {1000, u"0.98 Kb"},
                       {1024, u"1.00 Kb"},
                       {102399, u"100.00 Kb"},
                       {102400, u"0.10 Mb"},
                       {5000000, u"4.77 Mb"},
                       {4294967295u, u"4096.00 Mb"}});
}

// Milliseconds are truncated to whole seconds (999 gives 0:00), and minutes never roll over into
// hours: 3723000 ms is 3723 s, which is 62 minutes and 3 seconds.
TEST_F(FormatterTest, Duration) {
    Check(FormatDuration, {{0, u"0:00"},
                           {999, u"0:00"},
                           {59999, u"0:59"},
                           {60000, u"1:00"},
                           {61000, u"1:01"},
                           {600000, u"10:00"},
                           {3723000, u"62:03"},
                           {4294967295u, u"71582:47"}});
}

// Zero is shown as an empty text; other values group thousands with spaces.
TEST_F(FormatterTest, Number) {
    Check(FormatNumber, {{0, u""},
                         {7, u"7"},
                         {999, u"999"},
                         {1000, u"1 000"},
                         {100000, u"100 000"},
                         {1234567, u"1 234 567"},
                         {4294967295u, u"4 294 967 295"}});
}

// Zero reads "n/a", and values under 1000 are shown bare. Up to 1999999 the value is divided by
// 1000 and shown in Kbit; 1999999 rounds up to 2000.00 Kbit. From 2000000 it is divided by a
// million and shown in Mbit (2116800 gives 2.1168, shown as 2.12).
TEST_F(FormatterTest, Bitrate) {
    Check(FormatBitrate, {{0, u"n/a"},
                          {1, u"1"},
                          {999, u"999"},
                          {1000, u"1.00 Kbit"},
                          {128000, u"128.00 Kbit"},
                          {1999999, u"2000.00 Kbit"},
                          {2000000, u"2.00 Mbit"},
                          {2116800, u"2.12 Mbit"}});
}

// Tries a German locale and falls back to C.UTF-8 when it is not installed; the formatters must
// still write a decimal point.
TEST_F(FormatterTest, DecimalPointIgnoresTheLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) {
        german = std::setlocale(LC_ALL, "C.UTF-8");
    }
    EXPECT_EQ(FormatSize(5000000), u"4.77 Mb");
    EXPECT_EQ(FormatBitrate(2116800), u"2.12 Mbit");
    // Puts the "C" locale back so that later tests in the same process are not affected.
    std::setlocale(LC_ALL, "C");
}

} // namespace
