#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/Menu.h"
#include "ui/core/tags/TagAccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the results view tells the tag editor about a file.
struct EditorFileInfo {
    std::u16string title;
    std::u16string artist;
    std::u16string album;
    uint32_t size = 0;     // bytes
    uint32_t duration = 0; // milliseconds
    uint32_t bitrate = 0;  // bits per second
};

// The results view, as the tag editor reaches it.
class ITagEditorHost {
public:
    virtual ~ITagEditorHost() = default;

    // The file's details; false when there are none.
    virtual bool GetInfo(const std::u16string& path, EditorFileInfo& info) = 0;
    // Deletes `file` (other null) or ignores the pair of `file` and `other`. True when it was done.
    virtual bool DeleteFile(const std::u16string& file) = 0;
    virtual bool IgnorePair(const std::u16string& file, const std::u16string& other) = 0;
};

using EditorFields = std::array<std::u16string, kEditorFieldCount>;

// The tag editor dialog's decisions: one file of a duplicate group edited beside the values of a partner.
// `files` holds the edited file (at `edited`, first unless said otherwise) and its partners. Interface
// thread only.
class CTagEditorModel {
public:
    // The popup's commands.
    static constexpr uint32_t kPlay = 121;
    static constexpr uint32_t kBrowse = 122;
    static constexpr uint32_t kIgnore = 123;
    static constexpr uint32_t kDelete = 124;
    // A field's text is written up to this many characters.
    static constexpr size_t kFieldLimit = 1022;

    CTagEditorModel(ITagAccess& tags, ITagEditorHost& host, std::vector<std::u16string> files,
                    int32_t edited = 0);

    // Reads the edited file's fields. The taggers' error when none opens it: the editor does not open.
    HResult Load();
    // The fields as read (a field that could not be read is empty).
    const EditorFields& Values() const { return m_values; }
    // Writes the fields whose text differs from what was read, cut to kFieldLimit characters, as one
    // change. Rewriting the others would cut a long comment and blank a field that could not be read. When
    // the file does not open or its tagger refuses (logged), nothing is written and `left` says why.
    HResult Apply(const EditorFields& texts, TagsLeft& left);

    const std::vector<std::u16string>& Files() const { return m_files; }
    int32_t Edited() const { return m_edited; }
    const std::u16string& EditedFile() const { return m_files[static_cast<size_t>(m_edited)]; }

    // The list's five columns for a row: name, duration, bit rate, size, folder ("n/a" without details).
    std::array<std::u16string, 5> Row(int32_t row);
    // The grey values for the selected row (-1: none): its tags, else title, artist and album from its
    // details, else nothing.
    EditorFields SourceValues(int32_t row);
    // Play and Browse; for a partner also Ignore and Delete.
    Menu Popup(int32_t row) const;
    // Carries out Ignore or Delete on `row` through the host; the row leaves the list when it was done.
    bool Act(uint32_t command, int32_t row);

private:
    ITagAccess& m_tags;
    ITagEditorHost& m_host;
    std::vector<std::u16string> m_files;
    int32_t m_edited = 0;
    EditorFields m_values;
    std::array<bool, kEditorFieldCount> m_read{};
};
