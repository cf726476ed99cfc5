/*
 * Moves a network answer's title, artist and album into the tag editor's field texts and writes
 * back only the fields that differ from what the file held. Reading opens the file through
 * CTaggers, fills each answer field and closes it; writing goes through CTaggerAccess and records
 * in `left` which file it was, what the write returned, and whether opening failed, items were
 * refused or an item was lost.
 */
#include "ui/core/AnswerEdits.h"

#include "plugins/Taggers.h"

#include <algorithm>

// A null answer gives all fields empty; each text is cut to kFieldTextLimit characters.
FieldTexts AnswerSource(const NetAnswer* answer) {
    FieldTexts source;
    if (answer != nullptr) {
        source[0] = answer->title.substr(0, kFieldTextLimit);
        source[1] = answer->artist.substr(0, kFieldTextLimit);
        source[2] = answer->album.substr(0, kFieldTextLimit);
    }
    return source;
}

void CopyAnswerFields(const FieldTexts& source, FieldTexts& edited) {
    // Answers carry title, artist and album only; copying the empty others would erase the file's.
    std::copy_n(source.begin(), 3, edited.begin());
}

std::vector<size_t> ChangedFields(const FieldTexts& original, const FieldTexts& edited) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < original.size(); ++i) {
        if (original[i] != edited[i]) {
            changed.push_back(i);
        }
    }
    return changed;
}

HResult ReadAnswerFields(CTaggers& taggers, const std::u16string& path, FieldTexts& fields) {
    // On failure the fields are left as they were.
    if (Failed(taggers.Open(path.c_str()))) {
        return E_FAIL;
    }
    std::u16string buffer(kTagFieldCapacity, u'\0');
    for (size_t i = 0; i < kAnswerFields.size(); ++i) {
        // A field that fails to read becomes empty rather than keeping the previous field's text.
        buffer[0] = u'\0';
        if (Succeeded(taggers.GetField(kAnswerFields[i], buffer.data()))) {
            // The text ends at the first null in the buffer.
            fields[i] = std::u16string(buffer.c_str());
        } else {
            fields[i].clear();
        }
    }
    taggers.Close();
    return S_OK;
}

HResult WriteChangedFields(CTaggers& taggers, const std::u16string& path, const FieldTexts& original,
                           const FieldTexts& edited, TagsLeft& left, const OwnChangesSink& told) {
    // `left` starts over with only the path, so nothing from an earlier file carries over.
    left = {path};
    std::vector<FieldText> changed;
    for (const size_t i : ChangedFields(original, edited)) {
        changed.push_back({kAnswerFields[i], edited[i].substr(0, kFieldTextLimit)});
    }
    if (changed.empty()) {
        // With no changed field the file is never opened.
        return S_OK;
    }
    CTaggerAccess tags(taggers);
    tags.TellWrites(told);
    if (const HResult opened = tags.Open(path); Failed(opened)) {
        left.result = opened;
        // An open failure is recorded as unopened with its result, and nothing is written.
        left.unopened = true;
        return opened;
    }
    const HResult written = tags.SetFields(changed, left.refused);
    // The lost item is read before Close(), while the access still holds the file.
    left.lost = tags.LostItem();
    tags.Close();
    left.result = written;
    return written;
}
