/*
 * Holds the tag editor's state for one edited file and its partners. Load reads the edited file's
 * seven fields through ITagAccess into m_values, and Apply writes back only the fields whose text
 * differs from them, so Load must come first. Row, SourceValues, Popup and Act share m_files and
 * m_edited. Act removes rows and shifts m_edited so that it keeps pointing at the same file.
 * Details, deleting and ignoring go through ITagEditorHost, and every tag read opens and closes
 * the file within the call.
 */
#include "ui/core/tags/TagEditorModel.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "ui/core/Formatters.h"

#include <utility>

namespace {

std::u16string NameOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The text before the last '/', or empty for a path without one. The slash itself belongs to
// neither NameOf nor FolderOf.
std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

MenuItem Command(uint32_t id, const char16_t* key) {
    MenuItem item;
    item.id = id;
    item.text = Translate(key);
    item.enabled = true;
    return item;
}

} // namespace

// An `edited` index outside the list falls back to 0. For an empty list, Load fails before
// EditedFile is used.
CTagEditorModel::CTagEditorModel(ITagAccess& tags, ITagEditorHost& host, std::vector<std::u16string> files,
                                 int32_t edited)
    : m_tags(tags), m_host(host), m_files(std::move(files)),
      m_edited(edited >= 0 && static_cast<size_t>(edited) < m_files.size() ? edited : 0) {}

HResult CTagEditorModel::Load() {
    if (m_files.empty()) {
        return E_FAIL;
    }
    const HResult opened = m_tags.Open(EditedFile());
    if (Failed(opened)) {
        return opened;
    }
    // A slot whose read failed is marked false in m_read and left empty by GetField.
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        m_read[static_cast<size_t>(slot)] =
            Succeeded(m_tags.GetField(kEditorFields[slot], m_values[static_cast<size_t>(slot)]));
    }
    m_tags.Close();
    return S_OK;
}

HResult CTagEditorModel::Apply(const EditorFields& texts, TagsLeft& left) {
    // `left` is reset to the edited path, with every other member at its default, before anything
    // is tried.
    left = {EditedFile()};
    std::vector<FieldText> changed;
    // Compared whole: a long field that was left alone must not come back cut.
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        const std::u16string& text = texts[static_cast<size_t>(slot)];
        if (text != m_values[static_cast<size_t>(slot)]) {
            // Only the text being written is cut to kFieldLimit (1022). A 1500-character comment
            // left unchanged is not written at all, while one the user changed is written as its
            // first 1022 characters.
            changed.push_back({kEditorFields[slot], text.substr(0, kFieldLimit)});
        }
    }
    if (changed.empty()) {
        return S_OK;
    }
    const HResult opened = m_tags.Open(EditedFile());
    if (Failed(opened)) {
        LogFailure("CTagEditorDlg::OnCloseCmd", 801, opened);
        left.result = opened;
        left.unopened = true;
        return opened;
    }
    // SetFields writes every changed field or none, and on failure sets `left.refused` directly.
    const HResult written = m_tags.SetFields(changed, left.refused);
    m_tags.Close();
    if (Failed(written)) {
        LogFailure("CTagEditorDlg::OnCloseCmd", 802, written);
        left.result = written;
        left.lost = m_tags.LostItem();
        return written;
    }
    // After success, m_values takes the texts as written, so later comparisons start from them.
    for (const FieldText& value : changed) {
        for (int slot = 0; slot < kEditorFieldCount; ++slot) {
            if (kEditorFields[slot] == value.field) {
                m_values[static_cast<size_t>(slot)] = value.text;
            }
        }
    }
    return S_OK;
}

std::array<std::u16string, 5> CTagEditorModel::Row(int32_t row) {
    const std::u16string& path = m_files[static_cast<size_t>(row)];
    EditorFileInfo info;
    if (!m_host.GetInfo(path, info)) {
        // Without details, every column reads "n/a".
        const std::u16string none = u"n/a";
        return {none, none, none, none, none};
    }
    return {NameOf(path), FormatDuration(info.duration), FormatBitrate(info.bitrate), FormatSize(info.size),
            FolderOf(path)};
}

EditorFields CTagEditorModel::SourceValues(int32_t row) {
    EditorFields values;
    if (row < 0 || static_cast<size_t>(row) >= m_files.size()) {
        return values;
    }
    const std::u16string& path = m_files[static_cast<size_t>(row)];
    // When the partner's tags open, any field that fails to read stays empty. When they do not
    // open, the host's details fill the first three slots, which hold title, artist and album in
    // kEditorFields order.
    if (Succeeded(m_tags.Open(path))) {
        for (int slot = 0; slot < kEditorFieldCount; ++slot) {
            m_tags.GetField(kEditorFields[slot], values[static_cast<size_t>(slot)]);
        }
        m_tags.Close();
        return values;
    }
    EditorFileInfo info;
    if (m_host.GetInfo(path, info)) {
        values[0] = info.title;
        values[1] = info.artist;
        values[2] = info.album;
    }
    return values;
}

Menu CTagEditorModel::Popup(int32_t row) const {
    Menu menu;
    menu.items.push_back(Command(kPlay, u"PLAY"));
    menu.items.push_back(Command(kBrowse, u"BROWSE"));
    // The edited file's own row gets only Play and Browse, in line with Act refusing that row.
    if (row != m_edited) {
        menu.items.push_back(MenuItem::Separator());
        menu.items.push_back(Command(kIgnore, u"IGNORE"));
        menu.items.push_back(MenuItem::Separator());
        menu.items.push_back(Command(kDelete, u"DELETE"));
    }
    return menu;
}

bool CTagEditorModel::Act(uint32_t command, int32_t row) {
    if (row < 0 || static_cast<size_t>(row) >= m_files.size() || row == m_edited) {
        return false;
    }
    const std::u16string path = m_files[static_cast<size_t>(row)];
    bool done = false;
    // Play, Browse and any other command leave `done` false, so nothing is removed.
    if (command == kIgnore) {
        done = m_host.IgnorePair(EditedFile(), path);
    } else if (command == kDelete) {
        done = m_host.DeleteFile(path);
    }
    if (!done) {
        return false;
    }
    // Removing a row above the edited one shifts the edited index down by one: with m_edited 3 and
    // row 1 deleted, m_edited becomes 2.
    if (row < m_edited) {
        --m_edited;
    }
    m_files.erase(m_files.begin() + row);
    return true;
}
