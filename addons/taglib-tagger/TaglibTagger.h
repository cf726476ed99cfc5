#pragma once

#include "plugins/PluginApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace TagLib {
class FileRef;
class StringList;
} // namespace TagLib

// The tags of one file through TagLib's property map, so every format TagLib knows is read and written
// the same way and values stay text ("3/12" as a track, "2004-05-01" as a date). Each SetFields is saved
// to the file at once, all its fields in one step: the program's callers may release a tagger without
// closing it. Used by one thread at a time.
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
    // Writes every field or none; empty text removes a field. On failure `refused` is the index of the
    // field the file cannot hold, or `count` when the file as a whole was not written.
    int32_t SetFields(const TagFieldText* fields, uint32_t count, uint32_t& refused);
    // After SetFields left the file because the library would drop an item of its tags: that item's name.
    int32_t GetLostItem(char16_t* buffer, uint32_t capacity) const;

    // One property and the values it is to hold (none: removed).
    struct Wanted {
        const char* name;
        std::vector<std::string> values; // UTF-8
    };

private:
    // Saves the properties without ever rewriting the only copy.
    int32_t SaveThroughCopy(const std::vector<Wanted>& wanted, uint32_t& refused);
    // Fills the copy open as `fd` from `target` (`status` is its stat), tags it, checks it and puts it in
    // the target's place.
    int32_t TagCopy(int fd, const std::string& copyPath, const std::string& target, const struct stat& status,
                    const std::vector<Wanted>& wanted, uint32_t& refused);

    std::unique_ptr<TagLib::FileRef> m_file;
    std::string m_path; // native, for log lines
    std::string m_lost; // the item the last write would have lost
};
