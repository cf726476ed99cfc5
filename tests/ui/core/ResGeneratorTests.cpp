// The command table and every menu builder, in English.
#include "tests/ui/core/MenuOutline.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/CommandIds.h"
#include "ui/core/CommandTable.h"
#include "ui/core/ResGenerator.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Each row's id must exceed the one before it, each must be found again at its own address, and
// each must have English texts. Ids that are not in the table must give null for both texts.
TEST(CommandTableTest, SortedUniqueAndSearchable) {
    // The languages object lives until the test ends, so every lookup below runs while it exists.
    TwoLanguages languages;
    const auto rows = CommandRows();
    // This count and the command table have to change together: adding or removing a command
    // breaks this assertion first.
    ASSERT_EQ(rows.size(), 22u);
    // The loop starts at 1 so each row is compared with its predecessor. A strict less-than
    // rejects a misordered pair and a duplicate id alike.
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].id, rows[i].id);
    }
    for (const CommandRow& row : rows) {
        // Addresses are compared, not ids. This holds only if rows refers to the table's own
        // storage and FindCommandRow hands back that very entry rather than an equal copy.
        EXPECT_EQ(FindCommandRow(row.id), &row);
        const char16_t* text = CResGenerator::GetCommandText(row.id);
        ASSERT_NE(text, nullptr);
        // A key without English text would show as the key itself.
        EXPECT_NE(std::u16string(text), row.textKey) << row.id;
        // The description key gets the same check as the text key. A missing English description
        // would otherwise show its key unnoticed.
        EXPECT_NE(std::u16string(CResGenerator::GetCommandDescription(row.id)), row.descriptionKey) << row.id;
    }
    // Ids between, below and above the rows, and popup-only commands, are not main commands.
    for (const uint32_t id : {0u, 108u, 113u, cmd::kNetFind, 32801u, 32808u, 57666u, 65535u}) {
        EXPECT_EQ(CResGenerator::GetCommandText(id), nullptr) << id;
        EXPECT_EQ(CResGenerator::GetCommandDescription(id), nullptr) << id;
    }
}

TEST(CommandTableTest, TextsAndSharedStartDescription) {
    TwoLanguages languages;
    // Translate resolves the key directly. The next lines show that three start commands share
    // this one description text.
    const std::u16string start = Translate(u"MENU_START_DESCR");
    EXPECT_EQ(start, u"Start scanning");
    EXPECT_EQ(CResGenerator::GetCommandDescription(cmd::kStartCompare), start);
    EXPECT_EQ(CResGenerator::GetCommandDescription(cmd::kStartAnalyze), start);
    EXPECT_EQ(CResGenerator::GetCommandDescription(cmd::kStart), start);
    EXPECT_EQ(std::u16string(CResGenerator::GetCommandText(cmd::kStartAnalyze)), u"Start - Analyze files");
    EXPECT_EQ(std::u16string(CResGenerator::GetCommandText(cmd::kAbout)), u"About Kestrovane");
    EXPECT_EQ(std::u16string(CResGenerator::GetCommandDescription(cmd::kViewDetails)),
              u"Folders: Display information about each item in the window");

    // The current language first; a key it lacks falls back to English.
    ASSERT_EQ(CTranslator::SetLanguage(u"Deutsch"), S_OK);
    // After the switch, Exit comes from the German texts.
    EXPECT_EQ(std::u16string(CResGenerator::GetCommandText(cmd::kExit)), u"Beenden");
    // Stop keeps its English text "Sto&p": a key the current language lacks falls back to English.
    EXPECT_EQ(std::u16string(CResGenerator::GetCommandText(cmd::kStop)), u"Sto&p");
}

// The bar is built in English and compared against the full outline. It is then rebuilt in the
// same object after switching to German.
TEST(MainMenuTest, TreeInOrderWithTheCurrentLanguageChecked) {
    TwoLanguages languages;
    Menu bar;
    // BuildMainMenu fills the bar passed in and reports S_OK on success.
    ASSERT_EQ(CResGenerator::BuildMainMenu(bar), S_OK);
    EXPECT_EQ(Outline(bar.items), MainMenuOutline());
    // The frame keeps the states of the bar's commands.
    for (const MenuItem& menu : bar.items) {
        for (const MenuItem& item : menu.items) {
            if (item.kind == MenuItem::Kind::Command) {
                // No enabled value is set by the builder, so the frame decides each command's
                // state when the menu is shown.
                EXPECT_FALSE(item.enabled.has_value()) << item.id;
            }
        }
    }

    ASSERT_EQ(CTranslator::SetLanguage(u"Deutsch"), S_OK);
    // The same bar is reused, so the checks below read the rebuilt items.
    ASSERT_EQ(CResGenerator::BuildMainMenu(bar), S_OK);
    const Lines outline = Outline(bar.items);
    EXPECT_EQ(outline.front(), "&Dateien >");
    // In the outline, four spaces indent a submenu item, "#n" is its id, and "[x]"/"[ ]" mark the
    // checked and unchecked choices. The check follows the language just set.
    EXPECT_NE(std::find(outline.begin(), outline.end(), "    Deutsch #32808 [x]"), outline.end());
    EXPECT_NE(std::find(outline.begin(), outline.end(), "    English #32809 [ ]"), outline.end());
}

// An empty folder offers no languages. AppendLanguagesMenu still returns S_OK but adds no submenu.
TEST(MainMenuTest, LanguagesMenuLeftOutWithoutLanguages) {
    TempFolder empty;
    CTranslator::InitAt(empty.Path());
    std::vector<MenuItem> parent;
    EXPECT_EQ(CResGenerator::AppendLanguagesMenu(parent), S_OK);
    EXPECT_TRUE(parent.empty());
    // The translator is global, so it is reset to keep InitAt's folder from reaching later tests.
    CTranslator::ResetForTesting();
}

// 103 language files exceed the id range reserved for languages.
TEST(MainMenuTest, LanguagesStopBeforeTheStartCommands) {
    TempFolder folder;
    for (int i = 0; i < 103; ++i) {
        char name[8];
        // "L%03d" yields L000 to L102. Four characters plus the terminator fit in the 8-byte
        // buffer.
        std::snprintf(name, sizeof name, "L%03d", i);
        // The file holds only a comment line, yet it still counts as a language.
        WriteLanguageFile(folder.Path(), name, "; a language of no texts\n");
    }
    CTranslator::InitAt(folder.Path());
    std::vector<MenuItem> parent;
    ASSERT_EQ(CResGenerator::AppendLanguagesMenu(parent), S_OK);
    ASSERT_EQ(parent.size(), 1u);
    const auto& items = parent[0].items;
    // 101 items run from kLanguageFirst to kLanguageLast. Only L000 to L100 get ids, so L101 and
    // L102 are left out.
    ASSERT_EQ(items.size(), 101u);
    EXPECT_EQ(items.front().id, cmd::kLanguageFirst);
    EXPECT_EQ(items.back().id, cmd::kLanguageLast);
    EXPECT_EQ(items.back().text, u"L100");
    // Language ids must stay below the start commands, or a language item would collide with
    // kStartCompare.
    EXPECT_LT(items.back().id, cmd::kStartCompare);
    CTranslator::ResetForTesting();
}

// name becomes the test's name, build is a captureless function that makes a fresh menu, and
// outline is the expected rendering.
struct PopupCase {
    const char* name;
    Menu (*build)();
    Lines outline;
};

class PopupTest : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PopupTest, ItemsCountsSuffixesAndGreyedItems) {
    TwoLanguages languages;
    // In the outline, "off" marks a disabled item, "---" a separator, "(n)" a count appended to
    // the text, and "\t" the tab before the shortcut.
    EXPECT_EQ(Outline(GetParam().build().items), GetParam().outline);
}

// The results menu ends with this tail in both of its cases. The analysis menu has no such tail.
const Lines kResultsTail{"---", "Rearrange groups\\tCtrl+R #140", "Automark files\\tCtrl+A #145"};

// head is taken by value, so the tail is appended to a copy and returned.
Lines Join(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// In CreateResultsMenu(true, 3, 2, 4, 3), the third value sets Ignore's count and the fifth sets
// Ignore marked's. The second value counts Move and Delete, and the fourth counts the marked
// commands. A count of 1 for the selection shows no suffix, while 0 disables the item. A marked
// count of 1 still shows "(1)". The case names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Builders, PopupTest,
    ::testing::Values(
        PopupCase{"ResultsThreeSelectedTwoPairsFourMarked",
                  [] { return CResGenerator::CreateResultsMenu(true, 3, 2, 4, 3); },
                  Join({"Play\\tEnter #126", "Browse\\tCtrl+B #127", "Edit tags\\tCtrl+E #130",
                        "Spectrum analysis\\tCtrl+S #177", "Find in network\\tCtrl+N #118", "---",
                        "Mark/Unmark\\tSpace #141", "Unmark all (4) #147", "---", "Ignore (2)\\tCtrl+I #128",
                        "Ignore marked (3) #142", "---", "Move (3)\\tCtrl+M #146", "Move marked (4) #144",
                        "---", "Delete (3)\\tDel #129", "Delete marked (4) #143"},
                       kResultsTail)},
        PopupCase{
            "ResultsOnePairNothingMarkedNoNetwork",
            [] { return CResGenerator::CreateResultsMenu(false, 1, 1, 0, 0); },
            Join({"Play\\tEnter #126", "Browse\\tCtrl+B #127", "Edit tags\\tCtrl+E #130",
                  "Spectrum analysis\\tCtrl+S #177", "Find in network (no connection)\\tCtrl+N #118 off",
                  "---", "Mark/Unmark\\tSpace #141", "Unmark all #147 off", "---", "Ignore\\tCtrl+I #128",
                  "Ignore marked #142 off", "---", "Move\\tCtrl+M #146", "Move marked #144 off", "---",
                  "Delete\\tDel #129", "Delete marked #143 off"},
                 kResultsTail)},
        // A group header row alone: nothing to ignore, but its file can be moved or deleted.
        PopupCase{"ResultsHeaderRowOnly", [] { return CResGenerator::CreateResultsMenu(true, 1, 0, 1, 0); },
                  Join({"Play\\tEnter #126", "Browse\\tCtrl+B #127", "Edit tags\\tCtrl+E #130",
                        "Spectrum analysis\\tCtrl+S #177", "Find in network\\tCtrl+N #118", "---",
                        "Mark/Unmark\\tSpace #141", "Unmark all (1) #147", "---", "Ignore\\tCtrl+I #128 off",
                        "Ignore marked #142 off", "---", "Move\\tCtrl+M #146", "Move marked (1) #144", "---",
                        "Delete\\tDel #129", "Delete marked (1) #143"},
                       kResultsTail)},
        PopupCase{"AnalysisTwoSelectedNothingMarked",
                  [] { return CResGenerator::CreateAnalysisMenu(true, 2, 0); },
                  {"Play\\tEnter #126", "Browse\\tCtrl+B #127", "Spectrum analysis\\tCtrl+S #177",
                   "Find in network\\tCtrl+N #118", "---", "Mark/Unmark\\tSpace #141", "Unmark all #147 off",
                   "---", "Ignore (2)\\tCtrl+I #128", "Ignore marked #142 off", "---",
                   "Move (2)\\tCtrl+M #146", "Move marked #144 off", "---", "Delete (2)\\tDel #129",
                   "Delete marked #143 off"}},
        PopupCase{"AnalysisNothingSelectedFiveMarked",
                  [] { return CResGenerator::CreateAnalysisMenu(false, 0, 5); },
                  {"Play\\tEnter #126", "Browse\\tCtrl+B #127", "Spectrum analysis\\tCtrl+S #177",
                   "Find in network (no connection)\\tCtrl+N #118 off", "---", "Mark/Unmark\\tSpace #141",
                   "Unmark all (5) #147", "---", "Ignore\\tCtrl+I #128 off", "Ignore marked (5) #142", "---",
                   "Move\\tCtrl+M #146 off", "Move marked (5) #144", "---", "Delete\\tDel #129 off",
                   "Delete marked (5) #143"}},
        PopupCase{"GroupNothingSelected", [] { return CResGenerator::CreateGroupMenu(0); }, {"Clear #170"}},
        PopupCase{"GroupOneSelected",
                  [] { return CResGenerator::CreateGroupMenu(1); },
                  {"Group >", "  #1 #136 @251", "  #2 #137 @252", "  #3 #138 @253", "  #4 #139 @254", "---",
                   "Delete #125", "---", "Clear #170"}},
        PopupCase{"GroupThreeSelected",
                  [] { return CResGenerator::CreateGroupMenu(3); },
                  {"Group >", "  #1 #136 @251", "  #2 #137 @252", "  #3 #138 @253", "  #4 #139 @254", "---",
                   "Delete (3) #125", "---", "Clear #170"}},
        PopupCase{"TagsWithNetwork",
                  [] { return CResGenerator::CreateTagsMenu(true); },
                  {"File name to tags #113", "Tags to file name #114", "---", "Delete #115", "---",
                   "Find in network #118"}},
        PopupCase{"TagsWithoutNetwork",
                  [] { return CResGenerator::CreateTagsMenu(false); },
                  {"File name to tags #113", "Tags to file name #114", "---", "Delete #115", "---",
                   "Find in network (no connection) #118 off"}},
        PopupCase{"NetFindLowRating",
                  [] { return CResGenerator::CreateNetFindMenu(true); },
                  {"Find in network (rating too low) #118 off"}},
        PopupCase{"NetFindNoConnection",
                  [] { return CResGenerator::CreateNetFindMenu(false); },
                  {"Find in network (no connection) #118 off"}},
        // The answers stay reachable without a connection.
        PopupCase{"EditWithoutNetwork",
                  [] { return CResGenerator::CreateEditMenu(false); },
                  {"Edit tags (no connection)\\tEnter #149"}},
        PopupCase{"EditWithNetwork",
                  [] { return CResGenerator::CreateEditMenu(true); },
                  {"Edit tags\\tEnter #149"}},
        PopupCase{"TrayIdle",
                  [] { return CResGenerator::CreateTrayMenu(true, false, false); },
                  {"Restore #174", "---", "St&art #32802 @231", "&Pause #32803 @232 off",
                   "Sto&p #32804 @234 off", "---", "Exit #57665"}},
        PopupCase{"TrayBusy",
                  [] { return CResGenerator::CreateTrayMenu(false, true, true); },
                  {"Restore #174", "---", "St&art #32802 @231 off", "&Pause #32803 @232", "Sto&p #32804 @234",
                   "---", "Exit #57665"}},
        PopupCase{"ScanningModeCompare",
                  [] { return CResGenerator::CreateScanningModeMenu(true); },
                  {"Find duplicates #175 [x]", "Analyze files #176 [ ]"}},
        PopupCase{"ScanningModeAnalyze",
                  [] { return CResGenerator::CreateScanningModeMenu(false); },
                  {"Find duplicates #175 [ ]", "Analyze files #176 [x]"}},
        PopupCase{"SpectrumLinear",
                  [] { return CResGenerator::CreateSpectrumMenu(false); },
                  {"Y axis: Linear #178 [x]", "Y axis: Logarithmic #179 [ ]"}},
        PopupCase{"SpectrumLogarithmic",
                  [] { return CResGenerator::CreateSpectrumMenu(true); },
                  {"Y axis: Linear #178 [ ]", "Y axis: Logarithmic #179 [x]"}}),
    [](const ::testing::TestParamInfo<PopupCase>& param) { return std::string(param.param.name); });

} // namespace
