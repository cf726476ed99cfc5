#pragma once

#include "plugins/PluginApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TagLib {
class FileRef;
class StringList;
} // namespace TagLib

// The tags of one file through TagLib's property map, so every format TagLib knows is read and written
// the same way and values stay text ("3/12" as a track, "2004-05-01" as a date). Each SetField is saved
// to the file at once: the program's callers may release a tagger without closing it. Used by one thread
// at a time.
class CTaglibTagger {
public:
    CTaglibTagger();
    ~CTaglibTagger();
    CTaglibTagger(const CTaglibTagger&) = delete;
    CTaglibTagger& operator=(const CTaglibTagger&) = delete;

    // Closes what is open and opens `path`; fails (quietly) for a file TagLib does not handle.
    int32_t Open(const char16_t* path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // The field's text, several values joined by "; ". An absent field is empty text.
    int32_t GetField(TagFieldId field, char16_t* buffer, uint32_t capacity) const;
    // Empty text removes the field.
    int32_t SetField(TagFieldId field, std::u16string_view text);

private:
    // Saves `wanted` (empty: none) as the property `name` without ever rewriting the only copy.
    int32_t SaveThroughCopy(const char* name, const TagLib::StringList& wanted);
    int32_t TagCopy(int fd, const std::string& copyPath, const std::string& target, unsigned mode,
                    const char* name, const TagLib::StringList& wanted);

    std::unique_ptr<TagLib::FileRef> m_file;
    std::string m_path; // native, for log lines
};
