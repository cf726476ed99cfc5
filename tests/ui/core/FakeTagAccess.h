#pragma once

#include "ui/core/tags/TagAccess.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Tags of files that exist only in memory. A file missing from `files` is refused by Open; the fields in
// `unreadable` fail to read and the files in `readOnly` refuse every write. Every write is recorded.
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
    HResult SetField(TagFieldId field, std::u16string_view text) override {
        if (m_current.empty() || readOnly.count(m_current) != 0) {
            return E_FAIL;
        }
        writes.push_back({m_current, field, std::u16string(text)});
        files[m_current][field] = text;
        return S_OK;
    }
    void Close() override { m_current.clear(); }

private:
    std::u16string m_current;
};
