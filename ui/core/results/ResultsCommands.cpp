/*
 * Turns results-list keys into commands, greys popup items that need a focused or selected row,
 * and builds from translated keys the texts that warn about removals or report on them, filled
 * with file names and counts. It also loads the automark rules, the criteria orders and the copy
 * rule from the configuration, turning stored percentages into fractions.
 */
#include "ui/core/results/ResultsCommands.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/results/CompareFiles.h"

std::vector<uint32_t> ResultsKeyCommands(const ListKey& key) {
    std::vector<uint32_t> commands;
    // Delete does not look at Ctrl, and each later test stands alone, so one key may send several
    // commands.
    if (key.isDelete) {
        commands.push_back(cmd::kDelete);
    }
    const auto ctrl = [&](char16_t letter) { return key.ctrl && key.letter == letter; };
    if (ctrl(u'P')) {
        commands.push_back(cmd::kPlay);
    }
    if (key.isSpace || ctrl(u'M')) {
        commands.push_back(cmd::kMarkUnmark);
    }
    const std::pair<char16_t, uint32_t> letters[] = {
        {u'B', cmd::kBrowse},   {u'E', cmd::kTagEditor}, {u'I', cmd::kIgnore},    {u'M', cmd::kMove},
        {u'S', cmd::kSpectrum}, {u'N', cmd::kNetFind},   {u'R', cmd::kRearrange}, {u'A', cmd::kAutomark}};
    for (const auto& [letter, command] : letters) {
        if (ctrl(letter)) {
            commands.push_back(command);
        }
    }
    return commands;
}

void GreyRowCommands(Menu& menu, bool focused, bool selected) {
    for (MenuItem& item : menu.items) {
        switch (item.id) {
        case cmd::kPlay:
        case cmd::kBrowse:
        case cmd::kTagEditor:
        case cmd::kSpectrum:
        case cmd::kNetFind:
            // An item already greyed by its count stays greyed; one with no state yet counts as
            // enabled.
            item.enabled = item.enabled.value_or(true) && focused;
            break;
        case cmd::kMarkUnmark:
            item.enabled = item.enabled.value_or(true) && selected;
            break;
        default:
            break;
        }
    }
}

std::u16string AboutFiles(const char16_t* one, const char16_t* many,
                          const std::vector<std::u16string>& files) {
    if (files.empty()) {
        return {};
    }
    if (files.size() == 1) {
        return FillIn(Translate(one), {FileNameOf(files.front())});
    }
    // For several files the count fills the first place and the first file's name the second, so
    // the `many` text takes both in that order.
    return FillIn(Translate(many),
                  {kes::AsciiToUtf16(std::to_string(files.size())), FileNameOf(files.front())});
}

std::u16string LastCopyWarning(const std::vector<std::u16string>& last,
                               const std::vector<std::u16string>& unchecked,
                               const std::vector<std::u16string>& retagged) {
    std::u16string text;
    for (const std::u16string& part :
         {AboutFiles(u"RESULTS_LAST_COPY_ONE", u"RESULTS_LAST_COPY_MANY", last),
          AboutFiles(u"RESULTS_UNCHECKED_ONE", u"RESULTS_UNCHECKED_MANY", unchecked),
          AboutFiles(u"RESULTS_RETAGGED_ONE", u"RESULTS_RETAGGED_MANY", retagged)}) {
        // A blank line goes only between two non-empty parts: with only `unchecked` set, the text
        // is that part alone.
        if (!text.empty() && !part.empty()) {
            text += u"\n\n";
        }
        text += part;
    }
    return text;
}

std::u16string NowLastNotice(const std::vector<std::u16string>& nowLast) {
    return AboutFiles(u"RESULTS_NOW_LAST_ONE", u"RESULTS_NOW_LAST_MANY", nowLast);
}

std::u16string ChangedNotice(const std::vector<std::u16string>& changed) {
    return NamedFiles(u"RESULTS_CHANGED_ONE", u"RESULTS_CHANGED_MANY", changed);
}

std::u16string NamedFiles(const char16_t* one, const char16_t* many,
                          const std::vector<std::u16string>& changed) {
    // No files give an empty text and one gives the `one` text with its name, so `many` serves
    // only two or more.
    if (changed.size() < 2) {
        return AboutFiles(one, one, changed);
    }
    // The user is to know which files were left alone: their names, the first few of a long list.
    constexpr size_t kNamed = 5;
    std::u16string names;
    for (size_t i = 0; i < changed.size() && i < kNamed; ++i) {
        // Names are quoted and joined by a closing quote, comma and opening quote: three files
        // give “a”, “b”, “c”.
        names += i == 0 ? u"“" : u"”, “";
        names += FileNameOf(changed[i]);
    }
    names += u"”";
    // Past five files the rest are counted: seven files name five and add the text for 2 more.
    if (changed.size() > kNamed) {
        names += FillIn(Translate(u"RESULTS_CHANGED_MORE"),
                        {kes::AsciiToUtf16(std::to_string(changed.size() - kNamed))});
    }
    return FillIn(Translate(many), {names});
}

CriteriaOrder LoadCriteriaOrder(std::string_view key) {
    CriteriaOrder order;
    ParseCriteriaOrder(CConfig::GetString(key, u""), order);
    return order;
}

AutomarkRules LoadAutomarkRules() {
    AutomarkRules rules;
    rules.methods = static_cast<uint32_t>(CConfig::GetInt32("AutomarkMethod", 6));
    // Stored values are whole percentages: 90 becomes 0.9.
    rules.tags = static_cast<float>(CConfig::GetInt32("AutomarkTags", 90)) * 0.01f;
    rules.content = static_cast<float>(CConfig::GetInt32("AutomarkContent", 90)) * 0.01f;
    rules.precise = static_cast<float>(CConfig::GetInt32("AutomarkPrecise", 80)) * 0.01f;
    rules.order = LoadCriteriaOrder("AutomarkOrder");
    return rules;
}

CopyRule LoadCopyRule() {
    CopyRule rule;
    // These sensitivities judge only pairs whose scan is not known; every other pair is judged by
    // its own scan's values.
    rule.content = static_cast<float>(CConfig::GetInt32("SensitivityContent", 75)) * 0.01f;
    rule.precise = static_cast<float>(CConfig::GetInt32("SensitivityPrecise", 30)) * 0.01f;
    return rule;
}
