#pragma once

#include "ui/core/Menu.h"
#include "ui/core/results/ResultTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A key pressed in the results list: Delete, Space, or a letter with or without Ctrl.
struct ListKey {
    bool isDelete = false;
    bool isSpace = false;
    char16_t letter = 0; // upper case
    bool ctrl = false;
};

// The commands a key sends, in order; each test is made on its own, so Ctrl+M sends mark/unmark and then
// move.
std::vector<uint32_t> ResultsKeyCommands(const ListKey& key);

// Greys the popup's commands that act on the focused row's file when no row is focused, and mark/unmark
// when no row is selected; the other commands are greyed by their counts already.
void GreyRowCommands(Menu& menu, bool focused, bool selected);

// The warning before an action removes files that leave no copy of theirs on disk, files whose copies
// could not be checked since an older version's scan, and files whose pairs of tags alone the program's tag
// writes left in doubt; empty when there are none.
std::u16string LastCopyWarning(const std::vector<std::u16string>& last,
                               const std::vector<std::u16string>& unchecked = {},
                               const std::vector<std::u16string>& retagged = {});
// What the user is told of files a removal left alone because they changed since the scan; empty when
// there are none.
std::u16string ChangedNotice(const std::vector<std::u16string>& changed);
// A message about files: `one` takes the one file's name, `many` how many and the first one's name; empty
// for none.
std::u16string AboutFiles(const char16_t* one, const char16_t* many,
                          const std::vector<std::u16string>& files);
// A message that names `files`: `one` takes the name, `many` the names of the first few and the count of
// the others.
std::u16string NamedFiles(const char16_t* one, const char16_t* many,
                          const std::vector<std::u16string>& files);
// What the user is told of files a removal left alone because, while the user was asked, they became the
// last copies on disk; empty when there are none.
std::u16string NowLastNotice(const std::vector<std::u16string>& nowLast);

// The criteria order of "ArrangeOrder" or "AutomarkOrder" (the default when missing or invalid).
CriteriaOrder LoadCriteriaOrder(std::string_view key);
// "AutomarkMethod", the three thresholds in percent and "AutomarkOrder".
AutomarkRules LoadAutomarkRules();
// Which pairs join copies: each pair is judged by its own scan; a pair of an unknown scan (an older state
// file) by the audio sensitivities "SensitivityContent" and "SensitivityPrecise".
CopyRule LoadCopyRule();
