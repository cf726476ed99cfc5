#pragma once

#include "platform/ResultCodes.h"

#include <string>
#include <string_view>
#include <vector>

// Short histories of texts kept in one string setting: every item between double quotes, followed by a
// semicolon. Items never hold a double quote: every writer removes them. Item 0 is the most recent.
// Interface thread only.

// Reads the items between pairs of double quotes; text outside the pairs is skipped, and an opening quote
// without its closing one ends the list.
std::vector<std::u16string> ParseStringList(std::u16string_view text);
std::u16string FormatStringList(const std::vector<std::u16string>& items);
std::u16string RemoveQuotes(std::u16string_view text);

// How many items a history keeps.
inline constexpr size_t kStringListHistory = 10;

// The history of `setting` (empty when the setting is missing).
void LoadStringList(std::vector<std::u16string>& history, std::string_view setting);
HResult SaveStringList(const std::vector<std::u16string>& history, std::string_view setting);
// Puts `text` (without its double quotes) first, drops an equal older item (case matters) and everything
// past the tenth, and saves. E_FAIL and nothing changed for a text that is empty
// without its quotes.
HResult AddToStringList(std::string_view setting, std::u16string_view text,
                        std::vector<std::u16string>& history);

// A field box: the stored items, then the unchanged marker as its last entry.
std::u16string UnchangedMarker();
std::vector<std::u16string> StringListBoxEntries(std::string_view setting);
// Stores a field box's entries: every entry but the last, which is the marker. Entries are cut to the
// 1023 characters a box hands out and lose their double quotes.
HResult SaveStringListBoxEntries(const std::vector<std::u16string>& entries, std::string_view setting);
