/*
 * Tests CTranslator against language files written into a scratch Locale folder. It checks which
 * files are listed, which are left out with a logged failure, how lookups fall back, how selection
 * behaves and how window texts are translated. Each test starts and ends with ResetForTesting,
 * with logging pointed at the scratch folder, so failures are checked by searching the log text. A
 * language is used only after InitAt has scanned the folder and SetLanguage has chosen it by the
 * name in its header.
 */
#include "LanguageTestFiles.h"
#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "tests/support/LogReader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using kes_test::Utf16Le;
using kes_test::Utf8WithBom;

class TranslatorTest : public ::testing::Test {
protected:
    // Logging goes to the scratch folder, so Log() reads only this test's entries. The translator
    // is reset around each test so that no language carries over.
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        CLogger::SetFolder(kes::Utf8ToUtf16(m_folder.Path()));
        CTranslator::ResetForTesting();
    }
    void TearDown() override { CTranslator::ResetForTesting(); }

    std::string Locale() const { return m_folder.Path() + "/Locale"; }
    void WriteLanguage(const std::string& name, std::string_view bytes) {
        m_folder.Write("Locale/" + name, bytes);
    }

    // index starts at -2, a value no test expects, so a call that leaves it unset shows up.
    static std::vector<std::u16string> Languages(int* current = nullptr) {
        std::vector<std::u16string> names;
        int index = -2;
        EXPECT_EQ(CTranslator::GetLanguages(names, index), S_OK);
        if (current != nullptr) {
            *current = index;
        }
        return names;
    }

    std::string Log() const { return ReadLogs(m_folder.Path()); }

    kes_test::ScratchFolder m_folder;
};

TEST_F(TranslatorTest, ListsLanguagesByNameWithTrimmedNames) {
    // Names come from the bracketed header with spaces and tabs trimmed, and the list is sorted by
    // name, not by file. The .lng extension matches in any case. notes.txt and a bare lng are
    // ignored.
    WriteLanguage("z.lng", Utf8WithBom("[ \tZulu ]\nK = \"z\"\n"));
    WriteLanguage("a.lng", Utf8WithBom("; comment\n[Deutsch]\n"));
    WriteLanguage("b.lng", Utf16Le(u"[Alpha]\r\nK = \"a\"\r\n"));
    WriteLanguage("French.LNG", Utf8WithBom("[Fran\xC3\xA7\x61is]\n"));
    WriteLanguage("Greek.Lng", Utf8WithBom("[Greek]\n; mixed case\n"));
    WriteLanguage("notes.txt", Utf8WithBom("[Other]\n"));
    WriteLanguage("lng", Utf8WithBom("[Bare]\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    int current = 0;
    EXPECT_EQ(Languages(&current),
              (std::vector<std::u16string>{u"Alpha", u"Deutsch", u"Fran\u00e7ais", u"Greek", u"Zulu"}));
    // No language has been chosen yet, so the current index is -1.
    EXPECT_EQ(current, -1);
}

TEST_F(TranslatorTest, UnusableFilesAreLeftOutWithTheirEntries) {
    // None of these files may be listed. They are a 9-byte file without a byte order mark, a file
    // over a megabyte, a mark followed by 9 bytes, a file without a mark, one with no header, and
    // one whose header follows a 1100-character comment.
    const struct {
        const char* file;
        std::string bytes;
        const char* entry; // expected failure entry, or none
    } cases[] = {
        {"small.lng", "[A]456789", "CTranslator::LoadHead:68 failed [-2147467259]"},
        {"large.lng", Utf8WithBom("[Large]") + std::string(0x100000, ' '),
         "CTranslator::LoadHead:67 failed [-2147024882]"},
        {"short.lng", Utf8WithBom("[A]456789"), "CTranslator::PrepareBuf:144 failed [-2147467259]"},
        {"nobom.lng", "[NoMark]\nK = \"v\"\n", nullptr},
        {"noheader.lng", Utf8WithBom("K = \"v\"\nL = \"w\"\n"), nullptr},
        {"late.lng", Utf8WithBom(";" + std::string(1100, '-') + "\n[Late]\n"), nullptr},
    };
    for (const auto& c : cases) {
        WriteLanguage(c.file, c.bytes);
    }
    // A folder whose name ends in .lng must be skipped too.
    std::filesystem::create_directories(Locale() + "/folder.lng");
    WriteLanguage("good.lng", Utf8WithBom("[Good]\n; fine\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);

    EXPECT_EQ(Languages(), std::vector<std::u16string>{u"Good"});
    const std::string log = Log();
    for (const auto& c : cases) {
        if (c.entry != nullptr) {
            EXPECT_NE(log.find(c.entry), std::string::npos) << c.file;
        }
    }
    // These two entries are expected on top of the per-case ones, without tying them to a
    // particular file.
    EXPECT_NE(log.find("CTranslator::LoadHead:77 failed [-2147467259]"), std::string::npos);
    EXPECT_NE(log.find("CTranslator::LoadHead:64 failed [-2147467259]"), std::string::npos);
}

TEST_F(TranslatorTest, DuplicateNameKeepsTheFirstFile) {
    // Names compare without regard to case, so ENGLISH in b.lng duplicates English in a.lng. The
    // first file is kept, and the second is logged and dropped.
    WriteLanguage("a.lng", Utf8WithBom("[English]\nMENU_START = \"from a\"\n"));
    WriteLanguage("b.lng", Utf8WithBom("[ENGLISH]\nMENU_START = \"from b\"\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    EXPECT_EQ(Languages(), std::vector<std::u16string>{u"English"});
    const std::string log = Log();
    EXPECT_NE(log.find("Language duplicate: ENGLISH"), std::string::npos);
    EXPECT_NE(log.find("CTranslator::ParseHead:188 failed [-2147418113]"), std::string::npos);
    // Selection ignores case as well, and the texts come from a.lng.
    ASSERT_EQ(CTranslator::SetLanguage(u"english"), S_OK);
    EXPECT_EQ(std::u16string(Translate(u"MENU_START")), u"from a");
}

TEST_F(TranslatorTest, LookupFallsBackToEnglishThenToTheKey) {
    // OWN_KEY checks that escapes are decoded and that a quoted piece on the next line continues
    // the text.
    WriteLanguage("test.lng", Utf8WithBom("[Test]\nMENU_START = \"Beginnen\"\nMENU_STOP = \"\"\n"
                                          "OWN_KEY = \"own\\r\\n\"\n  \"text\"\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);

    const char16_t* english = CTranslator::GetDefault(u"MENU_START");
    ASSERT_NE(english, nullptr);
    // Get looks only in the current language, so it gives nullptr while none is chosen. Translate
    // falls back to the built-in English and returns that very pointer.
    EXPECT_EQ(CTranslator::Get(u"MENU_START"), nullptr); // nothing current yet
    EXPECT_EQ(Translate(u"MENU_START"), english);

    ASSERT_EQ(CTranslator::SetLanguage(u"TEST"), S_OK);
    int current = -1;
    Languages(&current);
    // Test is the only listed language, so its index is 0.
    EXPECT_EQ(current, 0);
    EXPECT_EQ(std::u16string(Translate(u"MENU_START")), u"Beginnen");
    EXPECT_EQ(std::u16string(Translate(u"OWN_KEY")), u"own\r\ntext");
    // An empty text is not stored, so English shows through.
    EXPECT_EQ(Translate(u"MENU_STOP"), CTranslator::GetDefault(u"MENU_STOP"));
    ASSERT_NE(CTranslator::GetDefault(u"MENU_STOP"), nullptr);
    const char16_t* missing = u"NOT_A_KEY_ANYWHERE";
    // A key with no text anywhere comes back as the same pointer.
    EXPECT_EQ(Translate(missing), missing);

    // Null input gives null, and both Get and GetDefault log the null lookup.
    EXPECT_EQ(Translate(nullptr), nullptr);
    const std::string log = Log();
    EXPECT_NE(log.find("CTranslator::Get:348 failed [0]"), std::string::npos);
    EXPECT_NE(log.find("CTranslator::GetDefault:364 failed [0]"), std::string::npos);
}

TEST_F(TranslatorTest, FailedSelectionKeepsTheCurrentLanguage) {
    WriteLanguage("a.lng", Utf8WithBom("[A]\nMENU_START = \"a\"\n"));
    WriteLanguage("gone.lng", Utf8WithBom("[Gone]\nMENU_START = \"gone\"\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    ASSERT_EQ(CTranslator::SetLanguage(u"A"), S_OK);
    // The file is removed after InitAt has listed it, so choosing Gone fails when its file is
    // loaded.
    std::filesystem::remove(Locale() + "/gone.lng");

    EXPECT_EQ(CTranslator::SetLanguage(u"Gone"), E_FAIL);
    EXPECT_EQ(CTranslator::SetLanguage(u"Klingon"), E_FAIL);
    EXPECT_EQ(std::u16string(Translate(u"MENU_START")), u"a");
    const std::string log = Log();
    EXPECT_NE(log.find("CTranslator::Load:89 failed [-2147467259]"), std::string::npos);
    EXPECT_NE(log.find("CTranslator::SetLanguage:334 failed [-2147467259]"), std::string::npos);
    EXPECT_NE(log.find("CTranslator::SetLanguage:341 failed [-2147467259]"), std::string::npos);
}

// A language is read once: switching back and forth, or choosing a language without entries again, never
// reads its file a second time (other threads may be reading the loaded texts).
TEST_F(TranslatorTest, LanguagesAreLoadedOnce) {
    WriteLanguage("a.lng", Utf8WithBom("[A]\nMENU_START = \"a1\"\n"));
    WriteLanguage("b.lng", Utf8WithBom("[B]\n; no entries yet\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    ASSERT_EQ(CTranslator::SetLanguage(u"A"), S_OK);
    const char16_t* first = Translate(u"MENU_START");
    ASSERT_EQ(CTranslator::SetLanguage(u"B"), S_OK);
    EXPECT_EQ(CTranslator::Get(u"MENU_START"), nullptr);

    // The files get new texts. Switching back must return the pointer from the first load, showing
    // that nothing was read again.
    WriteLanguage("a.lng", Utf8WithBom("[A]\nMENU_START = \"a2\"\n"));
    WriteLanguage("b.lng", Utf8WithBom("[B]\nMENU_START = \"b2\"\n"));
    ASSERT_EQ(CTranslator::SetLanguage(u"A"), S_OK);
    EXPECT_EQ(Translate(u"MENU_START"), first);
    EXPECT_EQ(std::u16string(first), u"a1");
    ASSERT_EQ(CTranslator::SetLanguage(u"B"), S_OK);
    // B stays empty, even though b.lng now has an entry.
    EXPECT_EQ(CTranslator::Get(u"MENU_START"), nullptr);
    ASSERT_EQ(CTranslator::SetLanguage(u"b"), S_OK); // the current one again: nothing happens
    EXPECT_EQ(CTranslator::Get(u"MENU_START"), nullptr);
}

TEST_F(TranslatorTest, Utf16LanguageLoads) {
    // The file is UTF-16 little-endian. It is chosen by a lower-case name, so case folding must
    // cover Cyrillic letters.
    WriteLanguage("ru.lng", Utf16Le(u"[\u0420\u0443\u0441\u0441\u043A\u0438\u0439]\r\n"
                                    u"MENU_START = \"\u0421\u0442\u0430\u0440\u0442\"\r\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    ASSERT_EQ(CTranslator::SetLanguage(u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439"), S_OK);
    EXPECT_EQ(std::u16string(Translate(u"MENU_START")), u"\u0421\u0442\u0430\u0440\u0442");
}

TEST_F(TranslatorTest, NoLocaleFolderLeavesOnlyTheBuiltInEnglish) {
    // InitAt succeeds on a missing folder and lists nothing. Only an empty path makes it fail.
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    EXPECT_TRUE(Languages().empty());
    // English is not a listed language, so it cannot be chosen, though its built-in texts still
    // serve Translate.
    EXPECT_EQ(CTranslator::SetLanguage(u"English"), E_FAIL);
    ASSERT_NE(CTranslator::GetDefault(u"MENU_START"), nullptr);
    EXPECT_EQ(Translate(u"MENU_START"), CTranslator::GetDefault(u"MENU_START"));
    EXPECT_EQ(CTranslator::InitAt(""), E_FAIL);
}

TEST_F(TranslatorTest, WindowTextTranslation) {
    const std::string longText(1200, 'x');
    WriteLanguage("t.lng", Utf8WithBom("[T]\nK_A = \"Alpha\"\nLONG = \"" + longText + "\"\n"));
    ASSERT_EQ(CTranslator::InitAt(Locale()), S_OK);
    ASSERT_EQ(CTranslator::SetLanguage(u"T"), S_OK);

    const std::u16string x999(999, u'x');
    // Only a whole upper-case key, or text that starts with a bracketed key, is replaced, and the
    // result is capped at 999 characters. For example, "Alpha" plus 994 of the 1200 y's makes 999.
    const struct {
        std::u16string text;
        std::optional<std::u16string> result; // none: the control keeps its text
    } cases[] = {
        {u"", std::nullopt},
        {u"K_A", u"Alpha"},
        {u"MISSING_KEY", u"MISSING_KEY"},
        {u"K_a", std::nullopt},
        {u"Hello", std::nullopt},
        {u"1ABC", std::nullopt},
        {u"x[K_A]", std::nullopt},
        {u"[K_A]: more", u"Alpha: more"},
        {u"[K_a]: more", std::nullopt},
        {u"[K_A", std::nullopt},
        {u"[]rest", u"rest"},
        {u"[MISSING_KEY] x", u"MISSING_KEY x"},
        {u"[LONG]tail", x999},
        {u"[K_A]" + std::u16string(1200, u'y'), u"Alpha" + std::u16string(994, u'y')},
    };
    // out starts as "unchanged", so a case that returns false must also leave it untouched.
    for (const auto& c : cases) {
        std::u16string out = u"unchanged";
        const bool replaced = TranslateWindowText(c.text, out);
        EXPECT_EQ(replaced, c.result.has_value()) << kes::Utf16ToUtf8(c.text.substr(0, 20));
        EXPECT_EQ(out, c.result.value_or(u"unchanged")) << kes::Utf16ToUtf8(c.text.substr(0, 20));
    }
}

} // namespace
