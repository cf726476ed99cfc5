#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/Menu.h"

#include <cstdint>

// Builds every menu of the program as data: the main menu bar with its Languages submenu and the popups
// of the views, the tray icon, the Start drop-down and the spectrum window. Texts come from the current
// language. Interface thread only.
class CResGenerator {
public:
    // The translated text or description of a main command; null for an id that is not one.
    static const char16_t* GetCommandText(uint32_t id);
    static const char16_t* GetCommandDescription(uint32_t id);

    // The main menu bar: Files, Scanning, Tools, Network, Help. Items carry no enable or check state
    // except the languages (the frame keeps the others). E_FAIL, with `bar` empty, when the languages
    // cannot be listed; the frame then keeps the bar it has.
    static HResult BuildMainMenu(Menu& bar);

    // Appends the "Languages" submenu, one item per listed language with the current one checked.
    // Nothing is appended when no language is listed. Only the first 101 languages get an item: later
    // ids would run into the Start commands.
    static HResult AppendLanguagesMenu(std::vector<MenuItem>& parent);

    static Menu CreateTagsMenu(bool networkUsable);
    static Menu CreateGroupMenu(int selectedCount);
    static Menu CreateNetFindMenu(bool lowRating);
    static Menu CreateResultsMenu(bool networkUsable, int selectedRows, int selectedPairRows, int markedRows,
                                  int markedPairRows);
    static Menu CreateAnalysisMenu(bool networkUsable, int selectedRows, int markedRows);
    static Menu CreateEditMenu(bool networkUsable);
    static Menu CreateTrayMenu(bool startEnabled, bool pauseEnabled, bool stopEnabled);
    static Menu CreateScanningModeMenu(bool compare);
    static Menu CreateSpectrumMenu(bool logarithmic);
};
