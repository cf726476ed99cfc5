/*
 * Tests the loading of translation files. PrepareLanguageText turns file bytes, UTF-8 with a BOM
 * or UTF-16LE with or without one, into UTF-16 text ending in NUL. FindLanguageName reads the
 * bracketed language name, LanguageNamesEqual compares names, and LanguageTable::Parse builds
 * entries that Entries lists in sorted order and Find looks up. Prepared and ParseEntries wrap the
 * first and last steps and check the terminators. The last test runs truncated and random bytes
 * through the whole chain and checks every entry that comes out.
 */
#include "LanguageTestFiles.h"
#include "app/LanguageFile.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

using kes_test::Utf16Le;
using kes_test::Utf8WithBom;

// Runs PrepareLanguageText and returns its text without the terminating NUL, which must be the
// last unit; an empty vector becomes an empty string.
std::u16string Prepared(std::string_view bytes, HResult expected = S_OK) {
    std::vector<char16_t> text;
    EXPECT_EQ(PrepareLanguageText(bytes, text), expected);
    if (text.empty()) {
        return {};
    }
    EXPECT_EQ(text.back(), u'\0');
    return std::u16string(text.data(), text.size() - 1);
}

// Parses a UTF-16 body with a NUL appended, checks that each entry's key and text end in NUL
// exactly at their stored lengths, and gathers them in a map, where emplace keeps the first of
// duplicate keys.
std::map<std::u16string, std::u16string> ParseEntries(std::u16string_view body) {
    LanguageTable table;
    std::vector<char16_t> text(body.begin(), body.end());
    text.push_back(0);
    EXPECT_EQ(table.Parse(std::move(text)), S_OK);
    std::map<std::u16string, std::u16string> entries;
    for (const TranslatorEntry& entry : table.Entries()) {
        EXPECT_EQ(entry.key[entry.keyLength], u'\0');
        EXPECT_EQ(entry.text[entry.textLength], u'\0');
        entries.emplace(entry.Key(), entry.Text());
    }
    return entries;
}

TEST(LanguageTextTest, EncodingsAndMarks) {
    EXPECT_EQ(Prepared(Utf8WithBom("[English]\nK=\"x\"")), u"[English]\nK=\"x\"");
    // Non-ASCII and a character outside the BMP (a surrogate pair).
    EXPECT_EQ(Prepared(Utf8WithBom("[Fran\xC3\xA7"
                                   "ais] \xF0\x9F\x8E\xB5")),
              u"[Fran\u00E7ais] \U0001F3B5");
    // Malformed UTF-8 becomes U+FFFD rather than being dropped or passed through.
    EXPECT_EQ(Prepared(Utf8WithBom("[Name]\xFF\xC3(\xE2\x82")), u"[Name]\uFFFD\uFFFD(\uFFFD");
    // UTF-16LE is recognised with or without its FF FE mark.
    EXPECT_EQ(Prepared(Utf16Le(u"[Deutsch]\r\nA=\"\u00FC\"")), u"[Deutsch]\r\nA=\"\u00FC\"");
    EXPECT_EQ(Prepared(Utf16Le(u"[Deutsch]", false)), u"[Deutsch]");
    // An odd trailing byte still leaves a whole terminator.
    EXPECT_EQ(Prepared(Utf16Le(u"[Deutsch]") + "A"), u"[Deutsch]A");
}

TEST(LanguageTextTest, ShortUtf8TextFails) {
    // Nine characters in 18 bytes: the limit counts characters after conversion.
    Prepared(Utf8WithBom("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), E_FAIL);
    // Ten characters, '[English]!', are accepted, so the limit lies between nine and ten
    // characters.
    EXPECT_EQ(Prepared(Utf8WithBom("[English]!")), u"[English]!");
}

// A header may follow comments and blanks, and may even stand inside a comment; a blank name is
// skipped in favour of the next one. A name cut by NUL or never closed gives none, and a
// 250-character name is clipped to kLanguageNameMax.
TEST(LanguageNameTest, HeaderRules) {
    const struct {
        std::u16string text;
        std::optional<std::u16string> name;
    } cases[] = {
        {u"[English]\nA = \"a\"", u"English"},
        {u"; comment\n  [ \t Deutsch \r\n] ", u"Deutsch"},
        {u"; a [Name] in a comment counts", u"Name"},
        {u"[ ]\n[Second]", u"Second"},
        {u"[][Skipped]", std::nullopt}, // the search resumes two characters after a blank name's "]"
        {u"no header at all", std::nullopt},
        {u"[unclosed", std::nullopt},
        {u"[Cut\0off]", std::nullopt},
        {u"[" + std::u16string(250, u'n') + u"]", std::u16string(kLanguageNameMax, u'n')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindLanguageName(c.text), c.name) << std::string(c.text.begin(), c.text.end());
    }
    // UTF-8 without a mark is taken for UTF-16 and has no header.
    EXPECT_EQ(FindLanguageName(Prepared("[English]\nA = \"a\"\n")), std::nullopt);
}

// Case is folded beyond ASCII, for Cyrillic and Latin-1 letters, while a shorter name or one with
// a different letter is unequal.
TEST(LanguageNameTest, CaseInsensitiveNames) {
    EXPECT_TRUE(LanguageNamesEqual(u"english", u"ENGLISH"));
    EXPECT_TRUE(LanguageNamesEqual(u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439",
                                   u"\u0420\u0423\u0421\u0421\u041A\u0418\u0419"));
    EXPECT_TRUE(LanguageNamesEqual(u"fran\u00E7ais", u"FRAN\u00C7AIS"));
    EXPECT_FALSE(LanguageNamesEqual(u"Deutsch", u"Deutsc"));
    EXPECT_FALSE(LanguageNamesEqual(u"English", u"Englisch"));
}

// Keys are upper-case letters, digits and '_', so lower-case keys are dropped. Adjacent quoted
// strings join, also across lines. The \r and \n escapes work even when split between strings,
// while other backslashes stay. The rest of a line after the text is ignored, empty texts are not
// stored, an unclosed last string is dropped, and parsing stops at NUL.
TEST(LanguageParseTest, EntrySyntax) {
    using Entries = std::map<std::u16string, std::u16string>;
    const struct {
        const char* what;
        std::u16string body;
        Entries entries;
    } cases[] = {
        {"plain", u"[X]\nA = \"a\"\n", {{u"A", u"a"}}},
        {"blanks and digits", u"  MENU_2\t=\t\"v w\"  \n", {{u"MENU_2", u"v w"}}},
        {"key and = on other lines", u"KEY\n=\n\"v\"", {{u"KEY", u"v"}}},
        {"joined on one line", u"K = \"ab\" \"cd\"", {{u"K", u"abcd"}}},
        {"joined over lines", u"K = \"ab\"\n   \"cd\"\nL = \"x\"", {{u"K", u"abcd"}, {u"L", u"x"}}},
        {"escapes", u"K = \"a\\r\\n\"\n    \"b\"", {{u"K", u"a\r\nb"}}},
        {"escape across strings", u"K = \"a\\\" \"nb\"", {{u"K", u"a\nb"}}},
        {"other backslashes stay", u"K = \"C:\\temp\\\\x\\\"", {{u"K", u"C:\\temp\\\\x\\"}}},
        {"line break inside quotes", u"K = \"a\r\nb\"", {{u"K", u"a\r\nb"}}},
        {"rest of line ignored", u"K = \"v\" junk \"w\"\nL = \"x\"", {{u"K", u"v"}, {u"L", u"x"}}},
        {"lower-case key", u"key = \"v\"\nKey = \"v\"\nK = \"x\"", {{u"K", u"x"}}},
        {"key without =", u"K \"v\"\nL = \"x\"", {{u"L", u"x"}}},
        {"= without quote", u"K = v \"w\"\nL = \"x\"", {{u"L", u"x"}}},
        {"empty text not stored", u"K = \"\"\nL = \"\" \"\"\nM = \"\" \"m\"", {{u"M", u"m"}}},
        {"unclosed string dropped", u"K = \"a\" \"b", {{u"K", u"a"}}},
        {"unclosed only string", u"K = \"abc", {}},
        {"header and comments", u"; K = \"no\"\n[K = \"no\"]\nK2 = \"yes\"", {{u"K2", u"yes"}}},
        {"CR line ends", u"A = \"1\"\rB = \"2\"\r", {{u"A", u"1"}, {u"B", u"2"}}},
        {"stops at NUL", std::u16string(u"A = \"1\"\n") + u'\0' + u"B = \"2\"", {{u"A", u"1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseEntries(c.body), c.entries) << c.what;
    }
}

// Eight entries are written but seven come back: the key with U+00C4 is not stored, and both K
// entries are kept in file order. The order is by length, then by code unit, so B, K, K and _
// precede AA.
TEST(LanguageParseTest, OrderDuplicatesAndLookup) {
    LanguageTable table;
    const std::u16string body = u"[T]\nZZ = \"zz\"\nB = \"b\"\nAB = \"ab\"\nK = \"first\"\nAA = \"aa\"\n"
                                u"K = \"second\"\nA\u00C4 = \"x\"\n_ = \"u\"\n";
    std::vector<char16_t> text(body.begin(), body.end());
    text.push_back(0);
    ASSERT_EQ(table.Parse(std::move(text)), S_OK);

    // Shorter keys first, then by code unit; "_" (0x5F) after the letters.
    std::vector<std::u16string> keys;
    for (const TranslatorEntry& entry : table.Entries()) {
        keys.emplace_back(entry.Key());
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"B", u"K", u"K", u"_", u"AA", u"AB", u"ZZ"}));

    // Find returns the first of duplicate keys and matches whole keys only, so a prefix, a longer
    // key or an empty key gives nullptr.
    EXPECT_EQ(std::u16string(table.Find(u"K")), u"first");
    EXPECT_EQ(std::u16string(table.Find(u"AB")), u"ab");
    EXPECT_EQ(table.Find(u"A"), nullptr);
    EXPECT_EQ(table.Find(u"ABC"), nullptr);
    EXPECT_EQ(table.Find(u""), nullptr);

    LanguageTable none;
    // Parse of an empty vector, which lacks even the terminator, returns E_INVALIDARG and leaves a
    // table in which Find finds nothing.
    EXPECT_EQ(none.Parse({}), E_INVALIDARG);
    EXPECT_EQ(none.Find(u"K"), nullptr);
}

// Outside input: truncated and random files must parse to well-formed entries or nothing, never crash.
TEST(LanguageParseTest, TruncatedAndRandomInput) {
    // Skips bytes that fail preparation. Otherwise the name search must get through, Parse must
    // succeed, and every entry must have a non-empty key of IsTranslationKeyChar units and
    // non-empty text, both NUL-terminated.
    auto check = [](std::string_view bytes) {
        std::vector<char16_t> text;
        if (Failed(PrepareLanguageText(bytes, text))) {
            return;
        }
        // The view includes the terminating NUL, since the vector holds it.
        FindLanguageName(std::u16string_view(text.data(), text.size()));
        LanguageTable table;
        ASSERT_EQ(table.Parse(std::move(text)), S_OK);
        for (const TranslatorEntry& entry : table.Entries()) {
            ASSERT_GT(entry.keyLength, 0u);
            ASSERT_GT(entry.textLength, 0u);
            ASSERT_TRUE(std::all_of(entry.key, entry.key + entry.keyLength, IsTranslationKeyChar));
            ASSERT_EQ(entry.key[entry.keyLength], u'\0');
            ASSERT_EQ(entry.text[entry.textLength], u'\0');
        }
    };
    const std::string utf8 =
        Utf8WithBom("[T\xC3\xA9st]\r\n; c\nA = \"a\\r\\n\" \"b\\\"\n \"nc\"\nB=\"\"\nC = \"open");
    const std::string utf16 = Utf16Le(u"[T]\r\nA = \"a\"\r\n \"\u00E9\"\r\nB = \"b");
    for (const std::string* sample : {&utf8, &utf16}) {
        // n runs up to the full size inclusive, so every cut is tried, including cuts inside a
        // multi-byte UTF-8 sequence, inside a UTF-16 unit, and inside an escape or an unclosed
        // string.
        for (size_t n = 0; n <= sample->size(); ++n) {
            check(std::string_view(*sample).substr(0, n));
        }
    }
    std::mt19937 random(1234);
    // This array has no string terminator, so sizeof covers all 19 symbols, NUL included.
    const char alphabet[] = {'A', 'Z', '_', '0',  '=',  '"',  '\\', 'n',    'r',   '[',
                             ']', ';', ' ', '\t', '\r', '\n', '\0', '\xC3', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        // Even rounds start with a BOM, and every third round takes fully random bytes instead of
        // the alphabet; seed 1234 keeps the inputs the same on every run.
        std::string bytes = round % 2 == 0 ? "\xEF\xBB\xBF" : "";
        const size_t length = random() % 200;
        for (size_t i = 0; i < length; ++i) {
            bytes.push_back(round % 3 == 0 ? static_cast<char>(random())
                                           : alphabet[random() % sizeof alphabet]);
        }
        check(bytes);
    }
}

} // namespace
