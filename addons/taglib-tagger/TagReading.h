#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The tagger's own reading of a file's tags, kept apart from the library that writes them: the library
// drops what it cannot read, and a check that read through it would drop the same. Each container is walked
// from its bytes; every frame, comment, atom, chunk and picture becomes an item, and a tag whose bytes are
// not all items or padding is marked as not sound.
namespace tagread {

// One thing the tags hold. `key` names it (frame id and description, comment name, atom name); `value` is
// its content, text in UTF-8 where a format allows one text in several encodings.
struct Item {
    std::string key;
    std::string value;
};

// The offset of an ID3v2 tag the file does not have.
inline constexpr uint64_t kNoTag = ~uint64_t{0};

enum class Container { kMpeg, kFlac, kOgg, kMp4, kWav, kAiff, kOther };

struct Reading {
    std::vector<Item> items;
    // False when the tags hold bytes that are neither items nor padding, or an item cut short: a reader
    // that stops there would drop the rest on a write.
    bool sound = true;
    std::string_view why;    // what was not sound, for the log
    uint64_t id3v2 = kNoTag; // where an MPEG file's ID3v2 tag starts (FindId3v2)

    void Fail(std::string_view reason) {
        if (sound) {
            sound = false;
            why = reason;
        }
    }
    void Add(std::string key, std::string value) { items.push_back({std::move(key), std::move(value)}); }
};

// A file read by offset, never past its length.
class Source {
public:
    explicit Source(int fd);
    uint64_t Length() const { return m_length; }
    // The `size` bytes at `offset`; false (and `out` empty) when they are not all in the file.
    bool Read(uint64_t offset, uint64_t size, std::string& out) const;

private:
    int m_fd;
    uint64_t m_length = 0;
};

// The tags of the file open as `fd`, read as `container` holds them.
Reading ReadTags(int fd, Container container);

// The key of the first item of `before` that `after` no longer holds, by meaning (a value the library
// writes back in another valid form is kept), leaving out the items of the fields `changed` names: empty
// when every other item is still there.
std::string FirstLost(const Reading& before, const Reading& after,
                      const std::vector<std::string_view>& changed);

// Where an MPEG file's ID3v2 tag starts, as the library finds it; kNoTag when it finds none.
uint64_t FindId3v2(const Source& source);

// The containers' readers, each in its own file. Each adds to `reading`.
void ReadId3v2(const Source& source, uint64_t offset, uint64_t end, Reading& reading, uint64_t& tagEnd);
void ReadId3v2Data(std::string_view tag, Reading& reading);
void ReadId3v1(const Source& source, Reading& reading);
void ReadFlac(const Source& source, Reading& reading);
void ReadVorbisComment(std::string_view data, Reading& reading);
void ReadOgg(const Source& source, Reading& reading);
void ReadMp4(const Source& source, Reading& reading);
void ReadRiff(const Source& source, Reading& reading);
void ReadAiff(const Source& source, Reading& reading);

// A text frame in UTF-16 without a byte order mark, which the library reads as empty: its item is its
// content as it stands, after this mark, so the writer can carry it over as it was.
inline constexpr std::string_view kUnmarked = "unmarked:";
bool IsUnmarkedUtf16(std::string_view id, std::string_view content);

// A fixed-size text as the library reads ID3v1 and INFO texts: up to its first NUL, without the blanks
// around it.
std::string PlainText(std::string_view value);

// Little- and big-endian numbers from the start of `bytes` (which holds enough of them).
uint32_t Le32(std::string_view bytes);
uint32_t Be32(std::string_view bytes);
// An ID3v2 size of four 7-bit bytes, the top bit of each left out.
uint32_t SyncSafe(std::string_view bytes);

} // namespace tagread
