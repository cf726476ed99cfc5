/*
 * Wraps the tagger plug-ins to read and write a file's tag fields, and turns a set of failed
 * writes into one message grouped by reason. CTaggerAccess keeps the opened path so that, when an
 * m_told callback is set, SetFields can stamp the file before and after a successful write and
 * report both as the program's own change. m_texts keeps the field array alive for the plug-in
 * call. TagsNotWrittenMessage gives each failed file a reason, sorts the distinct reasons, and
 * lists the paths under each one's headline.
 */
#include "ui/core/tags/TagAccess.h"

#include "app/Translator.h"
#include "platform/FileStamp.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "ui/core/FileList.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace {

// The field's label as the editors show it, without its colon.
std::u16string FieldLabel(int field) {
    constexpr const char16_t* kKeys[] = {u"TAG_TITLE", u"TAG_ARTIST",  u"TAG_ALBUM", u"TAG_YEAR",
                                         u"TAG_TRACK", u"TAG_COMMENT", u"TAG_GENRE"};
    // Fields count from 1 to 7; any other number has no label.
    return field >= 1 && field <= 7 ? Translate(kKeys[field - 1]) : std::u16string();
}

// An item a tagger names: one of the editors' fields by its label, any other as the tagger names it.
std::u16string ItemName(const std::u16string& item) {
    constexpr const char16_t* kFields[] = {u"TITLE",       u"ARTIST",  u"ALBUM", u"DATE",
                                           u"TRACKNUMBER", u"COMMENT", u"GENRE"};
    const auto field = std::find(std::begin(kFields), std::end(kFields), item);
    // FieldLabel counts from 1, hence the +1. For example, "DATE" at index 3 gives field 4, the
    // TAG_YEAR label.
    return field != std::end(kFields) ? FieldLabel(static_cast<int>(field - std::begin(kFields)) + 1) : item;
}

} // namespace

HResult CTaggerAccess::Open(std::u16string_view path) {
    // m_path is kept for SetFields, which stamps the file by this path.
    m_path = path;
    return m_taggers.Open(m_path.c_str());
}

HResult CTaggerAccess::GetField(TagFieldId field, std::u16string& text) {
    // The buffer is zero-filled and its last unit is forced to 0 after the call, so the copy stops
    // inside the buffer even when the plug-in fills it completely.
    std::array<char16_t, kTagFieldCapacity> buffer{};
    const HResult result = m_taggers.GetField(field, buffer.data());
    if (Failed(result)) {
        text.clear();
        return result;
    }
    buffer.back() = 0;
    text = buffer.data();
    return result;
}

HResult CTaggerAccess::SetFields(const std::vector<FieldText>& fields, TagFieldId& refused) {
    m_texts.clear();
    for (const FieldText& value : fields) {
        // An empty text still hands the plug-in a valid pointer.
        m_texts.push_back({value.field, static_cast<uint32_t>(value.text.size()), value.text.c_str()});
    }
    // The file as it was right before the write and right after: the write is the program's own, so
    // whoever holds a stamp of the file before takes the file after.
    const std::string name = kes::Utf16ToUtf8(m_path);
    // Without a callback no stamps are taken at all.
    const std::optional<FileStamp> before = m_told ? kes::LookAt(name) : std::nullopt;
    uint32_t index = 0;
    const HResult result = m_taggers.SetFields(m_texts.data(), static_cast<uint32_t>(m_texts.size()), index);
    // The plug-in's index names the refused field. An index outside the given fields, or a
    // success, leaves refused at 0.
    refused = Failed(result) && index < fields.size() ? fields[index].field : 0;
    // Only a successful write with both stamps is reported; a failed look after the write reports
    // nothing.
    if (const std::optional<FileStamp> after =
            before && Succeeded(result) ? kes::LookAt(name) : std::nullopt) {
        COwnChanges written;
        written.Wrote(m_path, *before, *after);
        m_told(written);
    }
    return result;
}

std::u16string CTaggerAccess::LostItem() {
    return m_taggers.LostItem();
}

void CTaggerAccess::Close() {
    m_path.clear();
    m_taggers.Close();
}

bool MayBeCut(std::u16string_view text) {
    // True when the text is within 2 units of the field capacity, that is, when it may have been
    // cut by the read buffer.
    return text.size() + 2 >= kTagFieldCapacity;
}

std::u16string TagsNotWrittenMessage(const std::vector<TagsLeft>& files) {
    // One paragraph per reason: no tagger; written in part; damaged tags; changed by another program; per
    // item the library would lose; per field the file cannot hold; per system error; any other failure.
    enum Kind { kUnopened, kInPart, kDamaged, kChanged, kWouldLose, kRefused, kSystem, kOther };
    // Distinct lost items are kept in first-seen order. A reason's second part is the item's
    // index, so each item gets its own paragraph.
    std::vector<std::u16string> items;
    for (const TagsLeft& left : files) {
        if (left.result == KES_E_TAGS_WOULD_LOSE &&
            std::find(items.begin(), items.end(), left.lost) == items.end()) {
            items.push_back(left.lost);
        }
    }
    // The order of the checks sets precedence: an unopened file beats any result, and a refused
    // field beats a system error.
    const auto kindOf = [&items](const TagsLeft& left) {
        if (left.unopened) {
            return std::pair{kUnopened, 0};
        }
        if (left.result == E_TAGS_WRITTEN_IN_PART) {
            return std::pair{kInPart, 0};
        }
        if (left.result == KES_E_TAGS_DAMAGED) {
            return std::pair{kDamaged, 0};
        }
        if (left.result == KES_E_CHANGED_MEANWHILE) {
            return std::pair{kChanged, 0};
        }
        if (left.result == KES_E_TAGS_WOULD_LOSE) {
            return std::pair{kWouldLose, static_cast<int>(std::find(items.begin(), items.end(), left.lost) -
                                                          items.begin())};
        }
        if (left.refused != 0) {
            return std::pair{kRefused, static_cast<int>(left.refused)};
        }
        if (left.result == E_ACCESSDENIED) {
            // Access denied shares a paragraph with any other file whose error number is EACCES.
            return std::pair{kSystem, EACCES};
        }
        if (const int error = KesErrorNumber(left.result); error != 0) {
            return std::pair{kSystem, error};
        }
        return std::pair{kOther, 0};
    };
    std::vector<std::pair<Kind, int>> reasons;
    for (const TagsLeft& left : files) {
        // kindOf is pure, so calling it twice gives the same pair; only distinct reasons are kept.
        if (std::find(reasons.begin(), reasons.end(), kindOf(left)) == reasons.end()) {
            reasons.push_back(kindOf(left));
        }
    }
    // Pairs sort by Kind first, so the paragraphs follow the enum's order, and within one kind by
    // item, field or error number.
    std::sort(reasons.begin(), reasons.end());
    std::u16string text;
    for (const auto& reason : reasons) {
        std::vector<std::u16string> paths;
        for (const TagsLeft& left : files) {
            if (kindOf(left) == reason) {
                paths.push_back(left.path);
            }
        }
        std::u16string headline;
        switch (reason.first) {
        case kUnopened:
            headline = Translate(u"CONVERT_NO_TAGGER");
            break;
        case kInPart:
            headline = Translate(u"TAGS_WRITTEN_IN_PART");
            break;
        case kDamaged:
            headline = Translate(u"TAGS_DAMAGED");
            break;
        case kChanged:
            headline = Translate(u"TAGS_CHANGED_MEANWHILE");
            break;
        case kWouldLose:
            headline =
                FillIn(Translate(u"TAGS_WOULD_LOSE"), {ItemName(items[static_cast<size_t>(reason.second)])});
            break;
        case kRefused:
            headline = FillIn(Translate(u"TAGS_FIELD_REFUSED"), {FieldLabel(reason.second)});
            break;
        case kSystem:
            headline = FillIn(Translate(u"TAGS_NOT_WRITTEN_ERROR"), {ErrorText(reason.second)});
            break;
        case kOther:
            headline = Translate(u"TAGS_NOT_WRITTEN");
            break;
        }
        if (!text.empty()) {
            text += u"\n\n";
        }
        // Each paragraph is a headline followed by the paths it concerns, and paragraphs are
        // separated by a blank line.
        text += ListedFiles(headline, paths);
    }
    return text;
}
