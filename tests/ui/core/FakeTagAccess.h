#pragma once

#include "plugins/Taggers.h"
#include "ui/core/tags/TagAccess.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Tags of files that exist only in memory. A file missing from `files` is refused by Open; the fields in
// `unreadable` fail to read, the files in `readOnly` refuse every write, and a file in `refuses` refuses
// any text for that field. A file's fields are written all or none, but for the files in `inPart`, which
// act as a tagger of the older kind that wrote the first field and could not put it back; a file in
// `wouldLose` refuses every write naming that item; every field written is recorded.
class FakeTagAccess final : public ITagAccess {
public:
    struct Write {
        std::u16string path;
        TagFieldId field;
        std::u16string text;
        bool operator==(const Write&) const = default;
    };

    std::map<std::u16string, std::map<TagFieldId, std::u16string>> files;
    std::set<TagFieldId> unreadable;
    std::set<std::u16string> readOnly;
    std::map<std::u16string, TagFieldId> refuses;
    std::set<std::u16string> inPart;
    std::map<std::u16string, std::u16string> wouldLose;
    std::vector<Write> writes;
    std::vector<std::u16string> opened;

    HResult Open(std::u16string_view path) override {
        m_current.clear();
        opened.emplace_back(path);
        if (files.count(std::u16string(path)) == 0) {
            return E_FAIL;
        }
        m_current = path;
        return S_OK;
    }
    HResult GetField(TagFieldId field, std::u16string& text) override {
        text.clear();
        if (m_current.empty() || unreadable.count(field) != 0) {
            return E_FAIL;
        }
        text = files[m_current][field];
        return S_OK;
    }
    HResult SetFields(const std::vector<FieldText>& fields, TagFieldId& refused) override {
        refused = 0;
        m_lost.clear();
        if (m_current.empty() || readOnly.count(m_current) != 0) {
            return E_ACCESSDENIED;
        }
        if (const auto losing = wouldLose.find(m_current); losing != wouldLose.end()) {
            m_lost = losing->second;
            return KES_E_TAGS_WOULD_LOSE;
        }
        const auto refusing = refuses.find(m_current);
        for (const FieldText& value : fields) {
            if (refusing != refuses.end() && refusing->second == value.field) {
                refused = value.field;
                return E_FAIL;
            }
        }
        const bool whole = inPart.count(m_current) == 0;
        for (const FieldText& value : fields) {
            writes.push_back({m_current, value.field, value.text});
            files[m_current][value.field] = value.text;
            if (!whole) {
                return E_TAGS_WRITTEN_IN_PART;
            }
        }
        return S_OK;
    }
    std::u16string LostItem() override { return m_lost; }
    void Close() override { m_current.clear(); }

private:
    std::u16string m_current;
    std::u16string m_lost;
};
