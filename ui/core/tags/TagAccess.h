#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"

#include <string>
#include <string_view>
#include <vector>

class CTaggers;

// One file's tags at a time, as the tag editors and the converter use them: Open, reads and writes, Close.
// CTaggerAccess is the real thing over the tagger plug-ins; tests pass a fake. Interface thread only.
class ITagAccess {
public:
    virtual ~ITagAccess() = default;

    // 0, or the error of the taggers when none accepts the file.
    virtual HResult Open(std::u16string_view path) = 0;
    // The field's text; a failed read leaves `text` empty and returns the failure.
    virtual HResult GetField(TagFieldId field, std::u16string& text) = 0;
    virtual HResult SetField(TagFieldId field, std::u16string_view text) = 0;
    virtual void Close() = 0;
};

class CTaggerAccess final : public ITagAccess {
public:
    explicit CTaggerAccess(CTaggers& taggers) : m_taggers(taggers) {}

    HResult Open(std::u16string_view path) override;
    HResult GetField(TagFieldId field, std::u16string& text) override;
    HResult SetField(TagFieldId field, std::u16string_view text) override;
    void Close() override;

private:
    CTaggers& m_taggers;
};

// Whether a field's text as read may have lost its end: the taggers hand at most kTagFieldCapacity - 1
// units and drop a surrogate pair that does not fit whole. The editors show such a field without letting
// it be typed into, so it is written only when the user replaces it whole.
bool MayBeCut(std::u16string_view text);

// What the user is told about files whose tags could not be written (translated). Every path that writes
// tags tells its failures with this, so none of them can keep a failure to itself.
std::u16string TagsNotWrittenMessage(const std::vector<std::u16string>& paths);

// The seven fields in the order the editors show them: title, artist, album, comment, year, track, genre.
inline constexpr TagFieldId kEditorFields[] = {1, 2, 3, 6, 4, 5, 7};
inline constexpr int kEditorFieldCount = 7;
