/*
 * Tests the line-based text form of a settings store and the store that keeps it in a file. A
 * value's type and raw bytes are written as a "name=type:data" line with FormatLine and read back
 * with ParseLine, and malformed lines must be refused. Update and Find work on whole texts, and
 * CSettingsStore itself reads and writes its file through Open, Set and Query. The last test feeds
 * truncated and random text to check that bad input fails without harm.
 */
#include "TestFolder.h"
#include "app/SettingsStore.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Value = CSettingsStore::Value;

// Builds the little-endian UTF-16 bytes that string values hold, low byte first, so u"x" becomes
// the two bytes 'x' and 0.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Each case must format to exactly its line and parse back to the same name, type and bytes.
// String data escapes backslash, CR, LF and NUL, and is written as UTF-8: UTF-16 é becomes C3 A9.
// An '=' is escaped in names but not in values. Int32 bytes 2a 00 00 80 print as 8000002a, the
// most significant byte first.
TEST(SettingsStoreTest, LinesHaveAFixedForm) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        Value value;
        std::string line;
    } cases[] = {
        {"Language", {CSettingsStore::kTypeString, Utf16Le(u"English")}, "Language=sz:English"},
        {"Empty", {CSettingsStore::kTypeString, ""}, "Empty=sz:"},
        {"Text",
         {CSettingsStore::kTypeString, Utf16Le(u"a\\b\r\nc=d\0e\u00e9"s)},
         "Text=sz:a\\\\b\\r\\nc=d\\0e\xC3\xA9"},
        {"a=b\\c", {CSettingsStore::kTypeString, Utf16Le(u"x")}, "a\\=b\\\\c=sz:x"},
        {"Width", {CSettingsStore::kTypeInt32, "\x2a\x00\x00\x80"s}, "Width=dword:8000002a"},
        {"Decoders", {CSettingsStore::kTypeBinary, "\x0a\xff\x00"s}, "Decoders=binary:0aff00"},
        {"Decoders", {CSettingsStore::kTypeBinary, ""}, "Decoders=binary:"},
        // What the three forms cannot carry keeps its type and exact bytes.
        {"Odd", {CSettingsStore::kTypeString, "A\0B"s}, "Odd=hex(1):410042"},
        {"Lone", {CSettingsStore::kTypeString, Utf16Le(u"\xD800")}, "Lone=hex(1):00d8"},
        {"Short", {CSettingsStore::kTypeInt32, "\x2a\x00"s}, "Short=hex(4):2a00"},
        {"Multi", {7, "\x61\x00"s}, "Multi=hex(7):6100"},
        {"Big", {0x1234abcd, ""}, "Big=hex(1234abcd):"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSettingsStore::FormatLine(c.name, c.value), c.line);
        std::string name;
        Value value;
        // ASSERT ends the test at the first line that fails to parse, so name and value are never
        // compared while unset.
        ASSERT_TRUE(CSettingsStore::ParseLine(c.line, name, value)) << c.line;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value.type, c.value.type) << c.line;
        EXPECT_EQ(value.bytes, c.value.bytes) << c.line;
    }
}

// Covers a missing '=', an empty name, an unknown type, unknown or trailing escapes, dword data of
// zero, nine or non-hex digits, odd or non-hex binary, and hex with no type, no ')' or an odd
// digit count.
TEST(SettingsStoreTest, BadLinesAreNotValues) {
    const char* lines[] = {"",
                           "NoEquals",
                           "=sz:x",
                           "Name=x",
                           "Name=text:x",
                           "Name=sz:bad\\q",
                           "Name=sz:end\\",
                           "Name=dword:",
                           "Name=dword:123456789",
                           "Name=dword:12g",
                           "Name=binary:abc",
                           "Name=binary:zz",
                           "Name=hex():00",
                           "Name=hex(1:00",
                           "Name=hex(1):0",
                           "Na\\qme=sz:x"};
    for (const char* line : lines) {
        std::string name;
        Value value;
        EXPECT_FALSE(CSettingsStore::ParseLine(line, name, value)) << line;
    }
}

// Names match without regard to case, but only the first match is replaced, and it takes the name
// as given. Its CRLF ending, the garbage line and the later duplicate are all kept.
TEST(SettingsStoreTest, UpdateReplacesTheValueAndKeepsOtherLines) {
    const Value one{CSettingsStore::kTypeInt32, std::string("\x01\x00\x00\x00", 4)};
    const std::string text = "garbage line\nlanguage=sz:German\r\nOther=sz:x\nLANGUAGE=sz:later";
    const std::string updated =
        CSettingsStore::Update(text, "Language", {CSettingsStore::kTypeString, Utf16Le(u"English")});
    EXPECT_EQ(updated, "garbage line\nLanguage=sz:English\r\nOther=sz:x\nLANGUAGE=sz:later");
    // With no match the line is appended; a newline is added first when the text does not end in
    // one, and empty text gets just the line.
    EXPECT_EQ(CSettingsStore::Update("A=sz:x", "B", one), "A=sz:x\nB=dword:00000001\n");
    EXPECT_EQ(CSettingsStore::Update("", "B", one), "B=dword:00000001\n");

    Value value;
    // Find also ignores case and takes the first match, so the updated line wins over
    // "LANGUAGE=sz:later".
    ASSERT_TRUE(CSettingsStore::Find(updated, "LANGUAGE", value));
    EXPECT_EQ(value.bytes, Utf16Le(u"English"));
    EXPECT_FALSE(CSettingsStore::Find(updated, "garbage line", value));
}

TEST(SettingsStoreTest, StoreKeepsValuesInItsFile) {
    TempFolder folder;
    const std::string path = folder.Path() + "/Brennolt/Kestrovane.reg";
    CSettingsStore store(path);
    Value value;
    // Before Open the store has nothing to read, so Query reports ENOENT.
    EXPECT_EQ(store.Query("A", value), ENOENT);
    ASSERT_EQ(store.Open(), 0);
    EXPECT_EQ(std::filesystem::status(folder.Path() + "/Brennolt").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_EQ(store.Query("A", value), ENOENT);
    ASSERT_EQ(store.Set("A", {CSettingsStore::kTypeString, Utf16Le(u"1")}), 0);
    ASSERT_EQ(store.Set("B", {CSettingsStore::kTypeBinary, "\x01"}), 0);
    // "a" replaces the line of "A" instead of adding one, and the file then shows the name written
    // as "a".
    ASSERT_EQ(store.Set("a", {CSettingsStore::kTypeInt32, std::string(4, '\0')}), 0);
    EXPECT_EQ(ReadTextFile(path), "a=dword:00000000\nB=binary:01\n");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(store.Query("b", value), 0);
    EXPECT_EQ(value.type, CSettingsStore::kTypeBinary);

    // A store whose folder cannot be made is unusable.
    WriteTextFile(folder.Path() + "/file", "x");
    // The folder would have to be made under a regular file, so Open must return an error.
    EXPECT_NE(CSettingsStore(folder.Path() + "/file/Brennolt/Kestrovane.reg").Open(), 0);
}

TEST(SettingsStoreTest, RandomAndTruncatedTextFailsCleanly) {
    const std::string good =
        CSettingsStore::FormatLine("Text", {CSettingsStore::kTypeString, Utf16Le(u"a\\b\n\u00e9")}) + "\n" +
        CSettingsStore::FormatLine("Odd", {CSettingsStore::kTypeString, "abc"}) + "\n";
    Value value;
    // Every prefix of a good text, cut even inside an escape or a UTF-8 sequence, must be read
    // without harm; the results are not checked.
    for (size_t size = 0; size <= good.size(); ++size) {
        CSettingsStore::Find(good.substr(0, size), "Text", value);
        CSettingsStore::Find(good.substr(0, size), "Odd", value);
    }
    // The fixed seed makes every run try the same texts, and the alphabet is built from pieces of
    // the format so that many near-valid lines occur.
    std::mt19937 random(11);
    const char alphabet[] = "=:\\n0rsz(hex)dwordbinary9af\n\r\xC3\xA9";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 48, ' ');
        for (char& c : text) {
            // Subtracting one leaves the terminating NUL out of the alphabet.
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        CSettingsStore::Find(text, "sz", value);
        const std::string updated =
            CSettingsStore::Update(text, "Name", {CSettingsStore::kTypeBinary, "\x05"});
        // Whatever the random text holds, Update must leave the new value as the first match for a
        // case-insensitive Find.
        ASSERT_TRUE(CSettingsStore::Find(updated, "name", value)) << text;
        EXPECT_EQ(value.bytes, "\x05");
    }
}

} // namespace
