#pragma once

#include "ui/core/tags/TagEditorModel.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The results view as the tag editor sees it: file details from `details`, and deletions and ignored pairs
// recorded and granted while `allow` is set.
class FakeTagEditorHost final : public ITagEditorHost {
public:
    std::map<std::u16string, EditorFileInfo> details;
    bool allow = true;
    std::vector<std::u16string> deleted;
    std::vector<std::pair<std::u16string, std::u16string>> ignored;

    bool GetInfo(const std::u16string& path, EditorFileInfo& info) override {
        const auto found = details.find(path);
        if (found == details.end()) {
            return false;
        }
        info = found->second;
        return true;
    }
    bool DeleteFile(const std::u16string& file) override {
        deleted.push_back(file);
        return allow;
    }
    bool IgnorePair(const std::u16string& file, const std::u16string& other) override {
        ignored.emplace_back(file, other);
        return allow;
    }
};
