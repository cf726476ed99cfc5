/*
 * Reads and writes the quoted histories kept in config strings. Parsing takes quote pairs,
 * formatting strips quotes from each item and adds the semicolon, and the add and box helpers
 * combine these with the config store and the ten-item cap.
 */
#include "ui/core/StringList.h"

#include "app/Config.h"
#include "app/Translator.h"

#include <algorithm>

std::vector<std::u16string> ParseStringList(std::u16string_view text) {
    std::vector<std::u16string> items;
    // Example: `"a";"b` yields only "a", because the second opening quote has no partner.
    size_t open = text.find(u'"');
    while (open != std::u16string_view::npos) {
        const size_t close = text.find(u'"', open + 1);
        if (close == std::u16string_view::npos) {
            break;
        }
        // Two adjacent quotes yield an empty item.
        items.emplace_back(text.substr(open + 1, close - open - 1));
        // The search resumes after the closing quote, so the semicolon and any stray text between
        // pairs are skipped.
        open = text.find(u'"', close + 1);
    }
    return items;
}

std::u16string FormatStringList(const std::vector<std::u16string>& items) {
    std::u16string text;
    for (const auto& item : items) {
        text += u'"';
        text += RemoveQuotes(item);
        text += u"\";";
    }
    return text;
}

std::u16string RemoveQuotes(std::u16string_view text) {
    std::u16string clean(text);
    // Quotes are stripped on every write because an item holding one would be split into wrong
    // pairs when read back.
    std::erase(clean, u'"');
    return clean;
}

void LoadStringList(std::vector<std::u16string>& history, std::string_view setting) {
    history = ParseStringList(CConfig::GetString(setting, u""));
}

HResult SaveStringList(const std::vector<std::u16string>& history, std::string_view setting) {
    // The store logs its own failures; a history that cannot be kept costs nothing else.
    CConfig::SetString(setting, FormatStringList(history));
    return S_OK;
}

HResult AddToStringList(std::string_view setting, std::u16string_view text,
                        std::vector<std::u16string>& history) {
    // A text of quotes only would be stored as an empty item.
    std::u16string item = RemoveQuotes(text);
    if (item.empty()) {
        return E_FAIL;
    }
    // The match is exact, since find compares with ==, so items differing only in case both stay.
    if (const auto it = std::ranges::find(history, item); it != history.end()) {
        history.erase(it);
    }
    history.insert(history.begin(), std::move(item));
    // Example: a full list of 10 plus the new item grows to 11, and the oldest item is dropped.
    if (history.size() > kStringListHistory) {
        history.resize(kStringListHistory);
    }
    return SaveStringList(history, setting);
}

std::u16string UnchangedMarker() {
    return Translate(u"UNCHANGED_FIELD");
}

std::vector<std::u16string> StringListBoxEntries(std::string_view setting) {
    std::vector<std::u16string> entries;
    LoadStringList(entries, setting);
    // The marker goes after the stored items, so it is always the last entry, which the box save
    // skips.
    entries.push_back(UnchangedMarker());
    return entries;
}

HResult SaveStringListBoxEntries(const std::vector<std::u16string>& entries, std::string_view setting) {
    constexpr size_t kBoxText = 1023;
    std::vector<std::u16string> items;
    // The test i + 1 < size skips the last entry and stays correct for an empty list, where size()
    // - 1 would wrap; with one entry nothing is stored.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        // The cut comes before quotes are removed, so an item can end up shorter than 1023
        // characters.
        items.push_back(RemoveQuotes(std::u16string_view(entries[i]).substr(0, kBoxText)));
    }
    CConfig::SetString(setting, FormatStringList(items));
    return S_OK;
}
