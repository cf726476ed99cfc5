// The built-in English language must be well formed and hold a text for every key the program uses.
#include "app/BuiltinLanguage.h"
#include "app/LanguageFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Copies the built-in language bytes into a std::string, so that the regexes and
// PrepareLanguageText can read them as narrow text.
std::string BuiltinBytes() {
    const auto data = BuiltinEnglishLanguage();
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// Builds the table the program would use: PrepareLanguageText turns the bytes into UTF-16 text,
// and Parse takes that buffer by move. EXPECT is used instead of ASSERT because ASSERT cannot
// return a value.
LanguageTable BuiltinTable() {
    std::vector<char16_t> text;
    EXPECT_EQ(PrepareLanguageText(BuiltinBytes(), text), S_OK);
    LanguageTable table;
    EXPECT_EQ(table.Parse(std::move(text)), S_OK);
    return table;
}

// Keys passed as literals to Translate(...), e.g. Translate(u"MENU_START").
std::set<std::string> TranslatedKeys(const std::string& source) {
    // Group 1 is a quoted key that starts with a capital letter and follows Translate, an opening
    // parenthesis and an optional u. Variables, lower-case literals and names such as NotTranslate
    // do not match.
    static const std::regex call(R"re(\bTranslate\s*\(\s*u?"([A-Z][A-Z0-9_]*)")re");
    std::set<std::string> keys;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator();
         ++it) {
        keys.insert((*it)[1].str());
    }
    return keys;
}

TEST(BuiltinEnglishTest, ParsesWithEveryEntryAndNoDuplicates) {
    const std::string bytes = BuiltinBytes();
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");

    std::vector<char16_t> text;
    ASSERT_EQ(PrepareLanguageText(bytes, text), S_OK);
    EXPECT_EQ(FindLanguageName(std::u16string_view(text.data(), text.size())), u"English");

    const LanguageTable table = BuiltinTable();
    const auto& entries = table.Entries();
    // Every line that starts an entry must give one; a stray quote or a lower-case letter would drop it.
    static const std::regex entryLine(R"(^[A-Z0-9_]+\s*=)", std::regex::multiline);
    // Counts the lines that begin with an upper-case key and '='. A line that Parse skips then
    // shows up as a count mismatch.
    const auto lines =
        std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), entryLine), std::sregex_iterator());
    EXPECT_EQ(static_cast<size_t>(lines), entries.size());
    // Only neighbouring entries are compared, so a repeated key is caught when its copies sit next
    // to each other in Entries().
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_NE(entries[i - 1].Key(), entries[i].Key())
            << "duplicate key " << std::string(entries[i].Key().begin(), entries[i].Key().end());
    }
}

TEST(BuiltinEnglishTest, FindsKeysPassedToTranslate) {
    const std::string sample = "a = Translate(u\"MENU_START\");\n"
                               "b = Translate( u\"STATUS_NEW\" ) + Translate(key) + Translate(u\"lower\");\n"
                               "c = NotTranslate(u\"OTHER\"); d = Translate(\"NARROW_KEY\");";
    // Only the three literal upper-case keys count, including the narrow "NARROW_KEY". u"lower",
    // the variable and NotTranslate are skipped.
    EXPECT_EQ(TranslatedKeys(sample), (std::set<std::string>{"MENU_START", "STATUS_NEW", "NARROW_KEY"}));
}

TEST(BuiltinEnglishTest, EveryKeyUsedInTheSourceHasEnglishText) {
    const LanguageTable table = BuiltinTable();
    const std::filesystem::path root(KES_SOURCE_DIR);
    size_t filesRead = 0;
    for (const char* folder : {"app", "plugins", "engine", "net", "ui", "addons"}) {
        const std::filesystem::path dir = root / folder;
        if (!std::filesystem::is_directory(dir)) {
            continue;
        }
        for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string ext = item.path().extension().string();
            if (!item.is_regular_file() || (ext != ".h" && ext != ".hpp" && ext != ".cpp")) {
                continue;
            }
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream source;
            source << in.rdbuf();
            ++filesRead;
            for (const std::string& key : TranslatedKeys(source.str())) {
                // The regex allows only ASCII in keys, so widening each char gives the UTF-16 key
                // that Find expects.
                const std::u16string wide(key.begin(), key.end());
                EXPECT_NE(table.Find(wide), nullptr)
                    << key << " (used in " << item.path().lexically_relative(root).string()
                    << ") has no text in resources/English.lng";
            }
        }
    }
    // Guards against a run that read no files, for example when KES_SOURCE_DIR points elsewhere.
    EXPECT_GT(filesRead, 0u);
}

} // namespace
