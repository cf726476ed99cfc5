/*
 * Tests the INI helpers: the static FindValue and SetValue work on text in memory, while Read and
 * Write on a CIniFile bound to a path go through the file. Section and key names match without
 * regard to case, blanks around names and values are trimmed, a leading UTF-8 BOM is skipped, and
 * only the first section of a given name is searched. SetValue rewrites one entry or appends the
 * key to its section; it refuses names, and cuts values, that could break into further lines.
 */
#include "TestFolder.h"
#include "app/IniFile.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(IniFileTest, FindsEntriesByProfileRules) {
    // Starts with a BOM and has a bracketed name padded with blanks inside and out, CR LF line
    // ends, an entry without '=', and a second [General] whose keys are never seen.
    const std::string text = "\xEF\xBB\xBF[Other]\nName=other\n"
                             "  [ general ]  \r\n"
                             "  nAmE  =  value with  inner  blanks \t\r\n"
                             "Empty=\n"
                             "NoEquals\n"
                             "Name=second\n"
                             "[General]\nLater=ignored\n";
    const struct {
        std::string section;
        std::string key;
        bool found;
        std::string value;
    } cases[] = {
        {"General", "Name", true, "value with  inner  blanks"},
        {"GENERAL", "NAME", true, "value with  inner  blanks"},
        {"General", "Empty", true, ""},
        {"General", "NoEquals", false, ""},
        // Only the first section of a name counts.
        {"General", "Later", false, ""},
        {"Other", "name", true, "other"},
        {"General", "Missing", false, ""},
        {"Missing", "Name", false, ""},
    };
    for (const auto& c : cases) {
        // The value is only compared when the key is found; on a miss the test does not check what
        // FindValue left in it.
        std::string value = "unchanged";
        EXPECT_EQ(CIniFile::FindValue(text, c.section, c.key, value), c.found) << c.section << "/" << c.key;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
        }
    }
}

// Empty text gains a [General] section. A matched key is rewritten as plain 'A=new', dropping its
// blanks but keeping the CR LF of its line. A last line without an end gets the text's own line
// end, LF or CR LF. A new key keeps the case it is written with.
TEST(IniFileTest, SetValueChangesOneLineAndKeepsTheRest) {
    const struct {
        std::string before;
        std::string key;
        std::string value;
        std::string after;
    } cases[] = {
        {"", "A", "1", "[General]\nA=1\n"},
        {"; note\n[Other]\nA=x", "A", "1", "; note\n[Other]\nA=x\n[General]\nA=1\n"},
        {"[general]\r\n a = old \r\nB=2\r\n", "A", "new", "[general]\r\nA=new\r\nB=2\r\n"},
        // A new key goes after the section's last entry, before blank lines and the next section.
        {"[General]\nA=1\n\n[Other]\nZ=9\n", "B", "2", "[General]\nA=1\nB=2\n\n[Other]\nZ=9\n"},
        {"[General]", "B", "2", "[General]\nB=2\n"},
        {"[General]\r\nA=1", "B", "2", "[General]\r\nA=1\r\nB=2\r\n"},
        {"[Other]\nA=1\n[General]\nX=y\n", "a", "3", "[Other]\nA=1\n[General]\nX=y\na=3\n"},
        {"[General]\nA=1\n", "A", "", "[General]\nA=\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIniFile::SetValue(c.before, "General", c.key, c.value), c.after) << c.before;
    }
}

// Whatever a user typed into a value stays inside its own entry: no second line, no other key or section.
TEST(IniFileTest, AValueNeverSpillsIntoLinesOfItsOwn) {
    // Each value is cut at its first LF, CR or NUL, so 'x\nB=injected' stores just 'x' and a value
    // starting with a line break stores an empty one; the length 12 keeps the NUL inside the
    // literal.
    const std::string before = "[General]\nA=1\n[Other]\nZ=9\n";
    const struct {
        std::string value;
        std::string kept;
    } cases[] = {
        {"x\nB=injected", "x"}, {"x\r\n[Other]\r\nZ=0", "x"},
        {"x\rB=injected", "x"}, {std::string("x\0B=injected", 12), "x"},
        {"\nB=injected", ""},
    };
    for (const auto& c : cases) {
        const std::string after = CIniFile::SetValue(before, "General", "A", c.value);
        EXPECT_EQ(after, "[General]\nA=" + c.kept + "\n[Other]\nZ=9\n") << c.value;
        std::string value;
        EXPECT_FALSE(CIniFile::FindValue(after, "General", "B", value)) << c.value;
    }
}

// A section or key name containing LF, '=', NUL, ']' or CR makes SetValue return the text
// unchanged and Write return EINVAL without creating the file.
TEST(IniFileTest, NamesThatCannotBeOneLineAreRefused) {
    TempFolder folder;
    const std::string path = folder.Path() + "/config.ini";
    const CIniFile file(path);
    const struct {
        std::string section;
        std::string key;
    } cases[] = {
        {"General", "A\nB"}, {"General", "A=B"}, {"General", std::string("A\0B", 3)},
        {"Gen]eral", "A"},   {"Gen\r\n[X", "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIniFile::SetValue("[General]\nA=1\n", c.section, c.key, "2"), "[General]\nA=1\n") << c.key;
        EXPECT_EQ(file.Write(c.section, c.key, "2"), EINVAL) << c.key;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniFileTest, WritesThroughTheFileAndKeepsOtherLines) {
    TempFolder folder;
    const std::string path = folder.Path() + "/config.ini";
    CIniFile ini(path);
    std::string value;
    // A missing file reads as ENOENT; Write then keeps the comment and the other section and
    // appends [General] after them.
    EXPECT_EQ(ini.Read("General", "A", value), ENOENT);

    WriteTextFile(path, "# kept\n[Other]\nA=other\n");
    ASSERT_EQ(ini.Write("General", "A", "1"), 0);
    // A 30000-byte value is written and read back whole through a lower-case section and key.
    ASSERT_EQ(ini.Write("General", "B", std::string(30000, 'x')), 0);
    EXPECT_EQ(ReadTextFile(path),
              "# kept\n[Other]\nA=other\n[General]\nA=1\nB=" + std::string(30000, 'x') + "\n");
    ASSERT_EQ(ini.Read("general", "b", value), 0);
    EXPECT_EQ(value.size(), 30000u);
    EXPECT_EQ(ini.Read("General", "C", value), ENOENT);
}

TEST(IniFileTest, WriteFailsWithoutTouchingAnUnreadableFile) {
    TempFolder folder;
    // A folder where the file should be cannot be read, so it must not be replaced.
    const std::string path = folder.Path() + "/config.ini";
    std::filesystem::create_directory(path);
    EXPECT_NE(CIniFile(path).Write("General", "A", "1"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // A parent folder that does not exist also makes Write fail.
    EXPECT_NE(CIniFile(folder.Path() + "/missing/config.ini").Write("General", "A", "1"), 0);
}

TEST(IniFileTest, RandomTextNeverBreaksTheRules) {
    // Runs 2000 rounds of up to 63 characters drawn from brackets, '=', blanks, line ends, letters
    // of 'general', ';' and the BOM bytes. sizeof alphabet - 1 leaves out the array's terminating
    // NUL, and the constant seed 7 repeats the same texts on every run.
    std::mt19937 random(7);
    const char alphabet[] = "[]= \t\r\nAaGgeneral;x\xEF\xBB\xBF";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, ' ');
        for (char& c : text) {
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        std::string value;
        // The result is ignored: this call only has to get through the text.
        CIniFile::FindValue(text, "General", "A", value);
        // Whatever the text, a write is read back.
        const std::string written = CIniFile::SetValue(text, "General", "A", "v1");
        ASSERT_TRUE(CIniFile::FindValue(written, "General", "A", value)) << text;
        EXPECT_EQ(value, "v1") << text;
    }
}

} // namespace
