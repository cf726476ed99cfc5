#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "ui/core/tags/TagAccess.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What one field box of the tag editor pane holds: its entries (the last is always the unchanged marker),
// the chosen entry (-1 once the user has typed) and the edit text. The widget shows this state and reports
// the user's typing and choosing; it never decides on its own which field changed.
struct FieldBoxState {
    std::vector<std::u16string> entries;
    int selection = -1;
    std::u16string text;

    bool ShowsMarker() const { return selection >= 0 && selection + 1 == static_cast<int>(entries.size()); }
};

// The widths of the pane's two box columns (title, artist, album, comment | year, track, genre). The right
// column takes a quarter of the width the layout follows (the pane's, held between 300 and 1000 pixels),
// but never less than `minSecond`, so a narrow pane still shows a whole unchanged marker; the left column
// keeps at least as much as the right.
struct TagPaneColumns {
    int first;
    int second;
};
TagPaneColumns LayoutTagPane(int paneWidth, int minSecond);

// The tag editor pane's decisions: seven fields for all the selected files at once. A field on which the
// files disagree shows the unchanged marker; Apply writes only the fields the user changed, into every
// file. Six fields keep a history of recent values in settings. Interface thread only.
class CTagPaneModel {
public:
    static constexpr int kSlots = kEditorFieldCount;
    // Entries a history box keeps, the marker not counted.
    static constexpr size_t kHistoryEntries = 15;

    // Reads the histories and the genre names.
    explicit CTagPaneModel(ITagAccess& tags);

    // The slot's field, its history setting (empty for the genre) and its label key.
    static TagFieldId FieldOf(int slot);
    static std::string_view HistorySetting(int slot);
    static const char16_t* LabelKey(int slot);

    // Loads one more file. S_OK, or the taggers' error (the file is then not added).
    HResult AddFile(std::u16string_view path);
    // Writes every changed field into every loaded file, each file's fields as one change; they stay
    // loaded. Returns the files that could not be opened or written, and why (each logged).
    std::vector<TagsLeft> Apply();
    // Apply, then forgets the files and empties the boxes.
    std::vector<TagsLeft> ApplyAndClear();
    // Stores the six histories.
    void SaveHistories() const;

    // The user's input.
    void Type(int slot, std::u16string_view text);
    void Choose(int slot, int entry);

    const FieldBoxState& Box(int slot) const { return m_slots[static_cast<size_t>(slot)].box; }
    // The box shows the loaded files' value and that value may have lost its end: it is not to be typed
    // into, only replaced by an entry.
    bool ShowsLongValue(int slot) const;
    const std::vector<std::u16string>& Files() const { return m_files; }
    ITagAccess& Tags() { return m_tags; }

private:
    struct Slot {
        FieldBoxState box;
        std::u16string value; // the value common to the loaded files; empty when they disagree
    };

    bool TakeChange(Slot& slot, int index);
    void AddToHistory(Slot& slot, const std::u16string& text);

    ITagAccess& m_tags;
    std::array<Slot, kSlots> m_slots;
    std::vector<std::u16string> m_files;
};
