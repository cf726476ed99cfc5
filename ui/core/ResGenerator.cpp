/*
 * Builds the menu bar and the popup menus as MenuItem trees, with translated texts, counts and
 * enabled and checked states. Shared helpers give the parts common to several menus: the file
 * items of the list popups, the selection items and two-item choice menus. The main menu draws its
 * texts from the command table through GetCommandText and leaves states to the frame, while the
 * popups set them here.
 */
#include "ui/core/ResGenerator.h"

#include "app/Translator.h"
#include "ui/core/CommandIds.h"
#include "ui/core/CommandTable.h"

#include <string>

namespace {

std::u16string CountSuffix(int count) {
    const std::string digits = std::to_string(count);
    // E.g. 3 gives " (3)"; the digits are ASCII, so widening each char to char16_t is exact.
    return u" (" + std::u16string(digits.begin(), digits.end()) + u")";
}

// Without a usable network the item says why it cannot act.
std::u16string WithNetSuffix(std::u16string text, bool networkUsable) {
    if (!networkUsable) {
        // The reason is the same translated text that CreateNetFindMenu uses for a missing
        // connection.
        text += u" (" + std::u16string(Translate(u"NET_NO_CONNECTION")) + u")";
    }
    return text;
}

MenuItem Command(uint32_t id, std::u16string text, uint32_t imageId = 0) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.imageId = imageId;
    return item;
}

// A main command with its table text; the bar leaves its state to the frame.
MenuItem MainCommand(uint32_t id, uint32_t imageId = 0) {
    return Command(id, CResGenerator::GetCommandText(id), imageId);
}

MenuItem KeyCommand(uint32_t id, const char16_t* key) {
    return Command(id, Translate(key));
}

MenuItem Checkable(MenuItem item) {
    item.checkable = true;
    return item;
}

MenuItem Submenu(std::u16string title, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = MenuItem::Kind::Submenu;
    item.text = std::move(title);
    item.items = std::move(items);
    return item;
}

// A popup item whose state the popup decides.
MenuItem PopupItem(uint32_t id, std::u16string text, bool enabled = true) {
    MenuItem item = Command(id, std::move(text));
    item.enabled = enabled;
    return item;
}

std::u16string Text(const char16_t* key) {
    return Translate(key);
}

// The items of the list popups that act on the file under the pointer, then a separator.
std::vector<MenuItem> FileItems(bool networkUsable, bool withTagEditor) {
    // The tag editor item is added only when asked for; Find in network is disabled and carries
    // the reason without a usable network.
    std::vector<MenuItem> items{PopupItem(cmd::kPlay, Text(u"PLAY") + u"\tEnter"),
                                PopupItem(cmd::kBrowse, Text(u"BROWSE") + u"\tCtrl+B")};
    if (withTagEditor) {
        items.push_back(PopupItem(cmd::kTagEditor, Text(u"TAGEDITOR") + u"\tCtrl+E"));
    }
    items.push_back(PopupItem(cmd::kSpectrum, Text(u"SPECTRUM_ANALYSIS") + u"\tCtrl+S"));
    items.push_back(PopupItem(cmd::kNetFind, WithNetSuffix(Text(u"NET_FIND"), networkUsable) + u"\tCtrl+N",
                              networkUsable));
    // The separator ends the file items, so the caller's next items form their own group.
    items.push_back(MenuItem::Separator());
    return items;
}

// Two items of which exactly one is checked.
Menu ChoiceMenu(uint32_t firstId, std::u16string firstText, uint32_t secondId, std::u16string secondText,
                bool firstChosen) {
    MenuItem first = Checkable(PopupItem(firstId, std::move(firstText)));
    first.checked = firstChosen;
    MenuItem second = Checkable(PopupItem(secondId, std::move(secondText)));
    second.checked = !firstChosen;
    return {{std::move(first), std::move(second)}};
}

// The items that act on the selection or on the marks, shared by the results and analysis popups.
// `ignorable` is the number of selected rows that Ignore acts on and `ignoreMarked` that of the marked ones.
void AppendSelectionItems(std::vector<MenuItem>& items, int selected, int ignorable, int marked,
                          int ignoreMarked) {
    // A count is added only above a threshold: above 1 for selection items, where one row needs no
    // count, above 0 for marks. E.g. 1 selected gives plain Move, 3 gives "Move (3)".
    const auto countIf = [](int count, int above) {
        return count > above ? CountSuffix(count) : std::u16string();
    };
    items.push_back(PopupItem(cmd::kMarkUnmark, Text(u"MARK_UNMARK") + u"\tSpace"));
    // Each item is enabled when at least one row it would act on exists; Mark/Unmark is always
    // enabled.
    items.push_back(PopupItem(cmd::kUnmarkAll, Text(u"UNMARK_ALL") + countIf(marked, 0), marked >= 1));
    items.push_back(MenuItem::Separator());
    items.push_back(
        PopupItem(cmd::kIgnore, Text(u"IGNORE") + countIf(ignorable, 1) + u"\tCtrl+I", ignorable >= 1));
    items.push_back(
        PopupItem(cmd::kIgnoreMarked, Text(u"IGNORE_MARKED") + countIf(ignoreMarked, 0), ignoreMarked >= 1));
    items.push_back(MenuItem::Separator());
    items.push_back(PopupItem(cmd::kMove, Text(u"MOVE") + countIf(selected, 1) + u"\tCtrl+M", selected >= 1));
    items.push_back(PopupItem(cmd::kMoveMarked, Text(u"MOVE_MARKED") + countIf(marked, 0), marked >= 1));
    items.push_back(MenuItem::Separator());
    items.push_back(
        PopupItem(cmd::kDelete, Text(u"DELETE") + countIf(selected, 1) + u"\tDel", selected >= 1));
    items.push_back(PopupItem(cmd::kDeleteMarked, Text(u"DELETE_MARKED") + countIf(marked, 0), marked >= 1));
}

} // namespace

const char16_t* CResGenerator::GetCommandText(uint32_t id) {
    const CommandRow* row = FindCommandRow(id);
    // An id missing from the command table gives null.
    return row != nullptr ? Translate(row->textKey) : nullptr;
}

const char16_t* CResGenerator::GetCommandDescription(uint32_t id) {
    const CommandRow* row = FindCommandRow(id);
    return row != nullptr ? Translate(row->descriptionKey) : nullptr;
}

HResult CResGenerator::BuildMainMenu(Menu& bar) {
    // The bar is emptied first, so when the languages cannot be read it is left empty and E_FAIL
    // is returned.
    bar.items.clear();
    std::vector<MenuItem> tools{
        MainCommand(cmd::kRearrange, img::kRearrange),
        MainCommand(cmd::kAutomark, img::kAutomark),
        MenuItem::Separator(),
        MainCommand(cmd::kOptions, img::kOptions),
        MenuItem::Separator(),
        Submenu(Text(u"MENU_FOLDERS"),
                {Checkable(MainCommand(cmd::kViewMediumIcons)), Checkable(MainCommand(cmd::kViewSmallIcons)),
                 Checkable(MainCommand(cmd::kViewList)), Checkable(MainCommand(cmd::kViewDetails))}),
        Submenu(Text(u"MENU_VIEW"),
                {Checkable(MainCommand(cmd::kViewToolbar)), Checkable(MainCommand(cmd::kViewStatusBar))}),
    };
    // The languages submenu, when there are any, goes at the end of Tools, after View.
    if (Failed(AppendLanguagesMenu(tools))) {
        return E_FAIL;
    }
    bar.items = {
        Submenu(Text(u"MENU_FILES"), {MainCommand(cmd::kSavePlaylist, img::kSavePlaylist),
                                      MenuItem::Separator(), MainCommand(cmd::kExit)}),
        Submenu(Text(u"MENU_SCANNING"),
                {MainCommand(cmd::kStartCompare, img::kStart),
                 MainCommand(cmd::kStartAnalyze, img::kStartAnalyze), MainCommand(cmd::kPause, img::kPause),
                 MainCommand(cmd::kStop, img::kStop)}),
        Submenu(Text(u"MENU_TOOLS"), std::move(tools)),
        Submenu(Text(u"MENU_NETWORK"),
                {MainCommand(cmd::kNetworkStart), MainCommand(cmd::kNetworkStop),
                 MainCommand(cmd::kNetworkRelogin), MenuItem::Separator(), MainCommand(cmd::kNetworkStatus)}),
        Submenu(Text(u"MENU_HELP"),
                {KeyCommand(cmd::kWelcomePage, u"MENU_WELCOME_PAGE"), MenuItem::Separator(),
                 KeyCommand(cmd::kFaq, u"MENU_FAQ"), KeyCommand(cmd::kTutorial, u"MENU_TUTORIAL"),
                 KeyCommand(cmd::kArticles, u"MENU_ARTICLES"), MenuItem::Separator(),
                 MainCommand(cmd::kCheckUpdates), MenuItem::Separator(),
                 MainCommand(cmd::kAbout, img::kAbout)}),
    };
    return S_OK;
}

HResult CResGenerator::AppendLanguagesMenu(std::vector<MenuItem>& parent) {
    std::vector<std::u16string> names;
    int current = -1;
    // current stays -1 unless GetLanguages sets it, and then no item is checked.
    if (Failed(CTranslator::GetLanguages(names, current))) {
        return E_FAIL;
    }
    // No languages means no submenu at all, not an empty one.
    if (names.empty()) {
        return S_OK;
    }
    // Only as many languages as the ids from kLanguageFirst to kLanguageLast can hold are listed
    // and the rest are dropped; each item's id is kLanguageFirst plus its index.
    constexpr size_t kMaxLanguages = cmd::kLanguageLast - cmd::kLanguageFirst + 1;
    std::vector<MenuItem> items;
    for (size_t i = 0; i < names.size() && i < kMaxLanguages; ++i) {
        MenuItem item = Checkable(PopupItem(cmd::kLanguageFirst + static_cast<uint32_t>(i), names[i]));
        item.checked = static_cast<int>(i) == current;
        items.push_back(std::move(item));
    }
    parent.push_back(Submenu(Text(u"MENU_LANGUAGES"), std::move(items)));
    return S_OK;
}

Menu CResGenerator::CreateTagsMenu(bool networkUsable) {
    // The Find in network item is disabled and carries the reason when the network is not usable.
    return {{PopupItem(cmd::kFilenameToTags, Text(u"FILENAME_TO_TAGS")),
             PopupItem(cmd::kTagsToFilename, Text(u"TAGS_TO_FILENAME")), MenuItem::Separator(),
             PopupItem(cmd::kTagDelete, Text(u"DELETE")), MenuItem::Separator(),
             PopupItem(cmd::kNetFind, WithNetSuffix(Text(u"NET_FIND"), networkUsable), networkUsable)}};
}

Menu CResGenerator::CreateGroupMenu(int selectedCount) {
    Menu menu;
    // Without a selection only Clear is offered.
    if (selectedCount > 0) {
        std::vector<MenuItem> groups;
        // Four groups named "#1" to "#4", with ids and images counted up from kGroup1.
        for (uint32_t g = 0; g < 4; ++g) {
            MenuItem item =
                PopupItem(cmd::kGroup1 + g, u"#" + std::u16string(1, static_cast<char16_t>(u'1' + g)));
            item.imageId = img::kGroup1 + g;
            groups.push_back(std::move(item));
        }
        menu.items.push_back(Submenu(Text(u"GROUP"), std::move(groups)));
        menu.items.push_back(MenuItem::Separator());
        menu.items.push_back(PopupItem(
            cmd::kRemoveFolders, Text(u"DELETE") + (selectedCount > 1 ? CountSuffix(selectedCount) : u"")));
        menu.items.push_back(MenuItem::Separator());
    }
    menu.items.push_back(PopupItem(cmd::kClearFolders, Text(u"CLEAR")));
    return menu;
}

Menu CResGenerator::CreateNetFindMenu(bool lowRating) {
    // A single disabled item that tells why searching cannot start: a low rating, or else no
    // connection.
    const char16_t* reason = lowRating ? u"NET_LOW_RATING" : u"NET_NO_CONNECTION";
    return {{PopupItem(cmd::kNetFind, Text(u"NET_FIND") + u" (" + Text(reason) + u")", false)}};
}

Menu CResGenerator::CreateResultsMenu(bool networkUsable, int selectedRows, int selectedPairRows,
                                      int markedRows, int markedPairRows) {
    Menu menu{FileItems(networkUsable, true)};
    // Ignore counts the selected and marked pair rows, while Move and Delete count all selected
    // and marked rows.
    AppendSelectionItems(menu.items, selectedRows, selectedPairRows, markedRows, markedPairRows);
    menu.items.push_back(MenuItem::Separator());
    menu.items.push_back(PopupItem(cmd::kRearrange, Text(u"MENU_REARRANGE") + u"\tCtrl+R"));
    menu.items.push_back(PopupItem(cmd::kAutomark, Text(u"MENU_AUTOMARK") + u"\tCtrl+A"));
    return menu;
}

Menu CResGenerator::CreateAnalysisMenu(bool networkUsable, int selectedRows, int markedRows) {
    Menu menu{FileItems(networkUsable, false)};
    // In the analysis list every row is a file, so Ignore counts the selection and the marks.
    AppendSelectionItems(menu.items, selectedRows, selectedRows, markedRows, markedRows);
    return menu;
}

Menu CResGenerator::CreateEditMenu(bool networkUsable) {
    // The answers stay reachable without a connection.
    return {{PopupItem(cmd::kShowAnswers, WithNetSuffix(Text(u"TAGEDITOR"), networkUsable) + u"\tEnter")}};
}

Menu CResGenerator::CreateTrayMenu(bool startEnabled, bool pauseEnabled, bool stopEnabled) {
    // Scan commands take their text from the command table, with the image and enabled state
    // given.
    const auto scan = [](uint32_t id, uint32_t image, bool enabled) {
        MenuItem item = PopupItem(id, GetCommandText(id), enabled);
        item.imageId = image;
        return item;
    };
    // Restore and Exit are always enabled.
    return {{PopupItem(cmd::kRestore, Text(u"MENU_RESTORE")), MenuItem::Separator(),
             scan(cmd::kStart, img::kStart, startEnabled), scan(cmd::kPause, img::kPause, pauseEnabled),
             scan(cmd::kStop, img::kStop, stopEnabled), MenuItem::Separator(),
             PopupItem(cmd::kExit, GetCommandText(cmd::kExit))}};
}

Menu CResGenerator::CreateScanningModeMenu(bool compare) {
    // Compare is checked when compare is true, Analyze otherwise.
    return ChoiceMenu(cmd::kScanningCompare, Text(u"SCANNING_COMPARE"), cmd::kScanningAnalyze,
                      Text(u"SCANNING_ANALYZE"), compare);
}

Menu CResGenerator::CreateSpectrumMenu(bool logarithmic) {
    const std::u16string axis = Text(u"SPECTRUM_Y_AXIS") + u": ";
    // The linear item comes first, so it is the one checked when the axis is not logarithmic.
    return ChoiceMenu(cmd::kSpectrumLinear, axis + Text(u"SPECTRUM_LINEAR"), cmd::kSpectrumLogarithmic,
                      axis + Text(u"SPECTRUM_LOGARITHMIC"), !logarithmic);
}
