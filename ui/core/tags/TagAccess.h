#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "ui/core/OwnChanges.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CTaggers;

// One field and the text it is to hold.
struct FieldText {
    TagFieldId field = 0;
    std::u16string text;
    bool operator==(const FieldText&) const = default;
};

// A file whose tags were not written, and why. The taggers write a file's fields as one change, so such a
// file was left as it was, unless `result` says a tagger of the older kind wrote part of them.
struct TagsLeft {
    std::u16string path;
    HResult result = E_FAIL;  // the taggers' result; a system error carries its error number
    TagFieldId refused = 0;   // the field whose text the file cannot hold; 0 for the file as a whole
    bool unopened = false;    // no tagger opened the file
    std::u16string lost = {}; // KES_E_TAGS_WOULD_LOSE: the item the write would have lost, as named
    bool operator==(const TagsLeft&) const = default;
};

// One file's tags at a time, as the tag editors and the converter use them: Open, reads and writes, Close.
// CTaggerAccess is the real thing over the tagger plug-ins; tests pass a fake. Interface thread only.
class ITagAccess {
public:
    virtual ~ITagAccess() = default;

    // 0, or the error of the taggers when none accepts the file.
    virtual HResult Open(std::u16string_view path) = 0;
    // The field's text; a failed read leaves `text` empty and returns the failure.
    virtual HResult GetField(TagFieldId field, std::u16string& text) = 0;
    // Writes every field of `fields` or none. On failure `refused` is the field whose text the file cannot
    // hold, 0 when the file as a whole was not written.
    virtual HResult SetFields(const std::vector<FieldText>& fields, TagFieldId& refused) = 0;
    // After SetFields returned KES_E_TAGS_WOULD_LOSE: the item the write would have lost; may be empty.
    virtual std::u16string LostItem() { return {}; }
    virtual void Close() = 0;
};

class CTaggerAccess final : public ITagAccess {
public:
    explicit CTaggerAccess(CTaggers& taggers) : m_taggers(taggers) {}

    // Every write the taggers made and verified from now on is told to `told` right after it, as
    // COwnChanges::Wrote (none: told to nobody).
    void TellWrites(OwnChangesSink told) { m_told = std::move(told); }

    HResult Open(std::u16string_view path) override;
    HResult GetField(TagFieldId field, std::u16string& text) override;
    HResult SetFields(const std::vector<FieldText>& fields, TagFieldId& refused) override;
    std::u16string LostItem() override;
    void Close() override;

private:
    CTaggers& m_taggers;
    std::vector<TagFieldText> m_texts;
    std::u16string m_path;
    OwnChangesSink m_told;
};

// Whether a field's text as read may have lost its end: the taggers hand at most kTagFieldCapacity - 1
// units and drop a surrogate pair that does not fit whole. The editors show such a field without letting
// it be typed into, so it is written only when the user replaces it whole.
bool MayBeCut(std::u16string_view text);

// What the user is told about files whose tags could not be written, by reason (translated). Every path
// that writes tags tells its failures with this, so none of them can keep a failure to itself.
std::u16string TagsNotWrittenMessage(const std::vector<TagsLeft>& files);

// The seven fields in the order the editors show them: title, artist, album, comment, year, track, genre.
inline constexpr TagFieldId kEditorFields[] = {1, 2, 3, 6, 4, 5, 7};
inline constexpr int kEditorFieldCount = 7;
