/*
 * Keeps the state of the tag editor pane's seven field boxes for a set of files, and writes the
 * user's changes back through ITagAccess. AddFile opens each file in turn and folds its field
 * values into every slot. A slot switches to the unchanged marker once two files disagree on it.
 * Type and Choose record the user's input. Apply turns each edited slot into one field change and
 * writes the whole set into every loaded file. The histories live in the boxes' entry lists; the
 * constructor reads them and SaveHistories stores them.
 */
#include "ui/core/tags/TagPaneModel.h"

#include "app/Logger.h"
#include "app/Strings.h"
#include "ui/core/Genres.h"
#include "ui/core/StringList.h"

#include <algorithm>

namespace {

// One setting per slot, in slot order. The empty last one marks the genre slot, which keeps no
// history and lists the genre names instead.
constexpr std::string_view kHistorySettings[] = {
    "HelperTitles", "HelperArtists", "HelperAlbums", "HelperComments", "HelperYears", "HelperTracks", ""};
constexpr const char16_t* kLabelKeys[] = {u"TAG_TITLE", u"TAG_ARTIST", u"TAG_ALBUM", u"TAG_COMMENT",
                                          u"TAG_YEAR",  u"TAG_TRACK",  u"TAG_GENRE"};
// What a box hands out of its edit text.
constexpr size_t kBoxTextLimit = 1023;

// Cuts the text at the end pointer that TrimWhitespace returns for it.
std::u16string Trimmed(std::u16string text) {
    const auto end = TrimWhitespace(text.data(), text.data() + text.size());
    text.resize(static_cast<size_t>(end - text.data()));
    return text;
}

} // namespace

CTagPaneModel::CTagPaneModel(ITagAccess& tags) : m_tags(tags) {
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = m_slots[static_cast<size_t>(index)];
        // For the genre slot the entries are the sorted genre names followed by the marker, so the
        // marker stays the last entry, as ShowsMarker expects.
        if (HistorySetting(index).empty()) {
            for (const std::u16string_view genre : SortedGenres()) {
                slot.box.entries.emplace_back(genre);
            }
            slot.box.entries.push_back(UnchangedMarker());
        } else {
            slot.box.entries = StringListBoxEntries(HistorySetting(index));
        }
    }
}

TagFieldId CTagPaneModel::FieldOf(int slot) {
    return kEditorFields[slot];
}

std::string_view CTagPaneModel::HistorySetting(int slot) {
    return kHistorySettings[slot];
}

TagPaneColumns LayoutTagPane(int paneWidth, int minSecond) {
    constexpr int kMinWidth = 300;
    constexpr int kMaxWidth = 1000;
    // Between and around the two columns.
    constexpr int kGap = 22;
    // Example: paneWidth 800 with minSecond 100 gives 778/4 = 194 for the right column and
    // 800-194-22 = 584 for the left. Example: paneWidth 200 is raised to 300; minSecond 120 then
    // beats 278/4 = 69, leaving 158 for the left.
    const int w = std::clamp(paneWidth, kMinWidth, kMaxWidth);
    const int half = (w - kGap) / 2;
    // Capping at half keeps the right column no wider than the left, even when minSecond is large.
    const int second = std::min(std::max((w - kGap) / 4, minSecond), half);
    return {w - second - kGap, second};
}

const char16_t* CTagPaneModel::LabelKey(int slot) {
    return kLabelKeys[slot];
}

HResult CTagPaneModel::AddFile(std::u16string_view path) {
    // If the open fails nothing changes: no slot is read and the file is not recorded.
    const HResult opened = m_tags.Open(path);
    if (Failed(opened)) {
        return opened;
    }
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = m_slots[static_cast<size_t>(index)];
        // Once the files disagree on a field, the slot stays on the marker and later files are not
        // read for it.
        if (slot.box.ShowsMarker()) {
            continue;
        }
        std::u16string value;
        m_tags.GetField(FieldOf(index), value);
        // The first file sets the common value; each later file is only compared against it.
        if (m_files.empty()) {
            slot.box.text = value;
            slot.value = std::move(value);
        } else if (value != slot.value) {
            // Selecting the last entry makes ShowsMarker true and empties the common value. Apply
            // then leaves this field alone unless the user picks or types something else.
            slot.box.selection = static_cast<int>(slot.box.entries.size()) - 1;
            slot.box.text = slot.box.entries.back();
            slot.value.clear();
        }
    }
    m_files.emplace_back(path);
    m_tags.Close();
    return S_OK;
}

bool CTagPaneModel::TakeChange(Slot& slot, int index) {
    if (slot.box.ShowsMarker()) {
        return false;
    }
    // Only the first kBoxTextLimit characters count. The comparison uses the untrimmed text, so
    // added trailing blanks alone make a change, which is then stored trimmed.
    const std::u16string text = slot.box.text.substr(0, kBoxTextLimit);
    if (text == slot.value) {
        return false;
    }
    slot.value = Trimmed(text);
    slot.box.text = slot.value;
    // Empty values and the genre slot add nothing to a history.
    if (!HistorySetting(index).empty() && !slot.value.empty()) {
        AddToHistory(slot, slot.value);
    }
    return true;
}

void CTagPaneModel::AddToHistory(Slot& slot, const std::u16string& text) {
    std::vector<std::u16string>& entries = slot.box.entries;
    // Precondition: entries holds at least the marker.
    const auto stored = entries.end() - 1; // the marker is never compared
    const auto equal = std::find(entries.begin(), stored, text);
    if (equal != stored) {
        entries.erase(equal);
    }
    // Example: with kHistoryEntries at 15, fifteen stored values plus a new text drop the value at
    // index 14, and the insert brings the count back to fifteen. A text already present is moved
    // to the front instead.
    const size_t keep = kHistoryEntries - 1;
    if (entries.size() - 1 > keep) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end() - 1);
    }
    entries.insert(entries.begin(), text);
    // The box shows the text it held; only the list under it moved.
    slot.box.selection = 0;
}

std::vector<TagsLeft> CTagPaneModel::Apply() {
    // Changes are taken from the boxes before any file is opened, so the slots hold the new values
    // even when every write fails.
    std::vector<TagsLeft> failed;
    if (m_files.empty()) {
        return failed;
    }
    std::vector<FieldText> changed;
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = m_slots[static_cast<size_t>(index)];
        if (TakeChange(slot, index)) {
            changed.push_back({FieldOf(index), slot.value});
        }
    }
    if (changed.empty()) {
        return failed;
    }
    for (const std::u16string& path : m_files) {
        const HResult opened = m_tags.Open(path);
        if (Failed(opened)) {
            LogFailure("CTagEditorPane::Apply", 701, opened);
            // The fourth field is true when the file could not be opened and false when the write
            // failed; an open failure refuses no field.
            failed.push_back({path, opened, 0, true});
            continue;
        }
        TagFieldId refused = 0;
        const HResult written = m_tags.SetFields(changed, refused);
        // LostItem is asked while the file is still open, before Close.
        const std::u16string lost = Failed(written) ? m_tags.LostItem() : std::u16string();
        m_tags.Close();
        if (Failed(written)) {
            LogFailure("CTagEditorPane::Apply", 702, written);
            failed.push_back({path, written, refused, false, lost});
        }
    }
    return failed;
}

std::vector<TagsLeft> CTagPaneModel::ApplyAndClear() {
    std::vector<TagsLeft> failed = Apply();
    // The entry lists, and so the histories, are kept; only the files and the shown values go.
    m_files.clear();
    for (Slot& slot : m_slots) {
        slot.value.clear();
        // With no box left on the marker, the next AddFile reads every field again.
        slot.box.selection = -1;
        slot.box.text.clear();
    }
    return failed;
}

void CTagPaneModel::SaveHistories() const {
    for (int index = 0; index < kSlots; ++index) {
        if (!HistorySetting(index).empty()) {
            SaveStringListBoxEntries(m_slots[static_cast<size_t>(index)].box.entries, HistorySetting(index));
        }
    }
}

bool CTagPaneModel::ShowsLongValue(int slot) const {
    const Slot& s = m_slots[static_cast<size_t>(slot)];
    // True only when files are loaded, the box still shows their unedited common value, and
    // MayBeCut reports that the value may be cut.
    return !m_files.empty() && !s.box.ShowsMarker() && s.box.text == s.value && MayBeCut(s.value);
}

void CTagPaneModel::Type(int slot, std::u16string_view text) {
    FieldBoxState& box = m_slots[static_cast<size_t>(slot)].box;
    box.text = text;
    // Typing always drops the selection, so even text equal to the marker counts as an edit to be
    // written.
    box.selection = -1;
}

void CTagPaneModel::Choose(int slot, int entry) {
    FieldBoxState& box = m_slots[static_cast<size_t>(slot)].box;
    // Out-of-range entries are ignored. Choosing the last entry puts the box back on the marker,
    // and Apply then skips the field.
    if (entry < 0 || entry >= static_cast<int>(box.entries.size())) {
        return;
    }
    box.selection = entry;
    box.text = box.entries[static_cast<size_t>(entry)];
}
