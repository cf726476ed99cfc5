// The tagger's own second reading of the tags, on the containers and forms the library reads its own way:
// ID3v2.2, the ID3 chunk of an AIFF file, an ID3v2 tag after stray bytes, and files other programs leave a
// little off the format. A write is done with every other item kept, or refused with the file as it was.

#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace addontest;

const MediaRecipe kPlainMp3{"plain.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 1, 1};
const MediaRecipe kAiff{"tags.aiff",
                        {"-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic", "-c:a",
                         "pcm_s16be", "-ar", "8000", "-write_id3v2", "1", "-metadata",
                         "album_artist=Albumartist Kept", "-metadata", "MOOD=Mood Kept"},
                        1,
                        1,
                        {"-i", kCover}};
const MediaRecipe kM4a{"track.m4a", {"-c:a", "aac", "-b:a", "32k", "-metadata", "track=3/9"}, 1, 1};
const MediaRecipe kM4aDisc{
    "disc.m4a", {"-c:a", "aac", "-b:a", "32k", "-metadata", "track=3/9", "-metadata", "disc=4/11"}, 1, 1};
const MediaRecipe kWav{"plain.wav", {"-c:a", "pcm_s16le", "-ar", "8000"}, 1, 1};

// A cover whose bytes hold what unsynchronisation would change: 0xFF 0x00, and 0xFF before 0xE0.
const std::string kPicture("\xFF\xD8\xFF\xE0 a cover \xFF\x00 with \xFF\x00\x00 bytes \xFF", 30);

std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(kes::ReadWholeFile(path, bytes), 0) << path;
    return bytes;
}

bool Holds(const std::string& bytes, std::string_view value) {
    return bytes.find(value) != std::string::npos;
}

std::string SyncSafe(size_t size) {
    return {static_cast<char>(size >> 21 & 0x7F), static_cast<char>(size >> 14 & 0x7F),
            static_cast<char>(size >> 7 & 0x7F), static_cast<char>(size & 0x7F)};
}

std::string Be(size_t value, size_t bytes) {
    std::string out;
    for (size_t i = bytes; i > 0; --i) {
        out.push_back(static_cast<char>(value >> (8 * (i - 1))));
    }
    return out;
}

// An ID3v2 tag of `version` (2, 3 or 4) holding `frames`, with padding.
std::string Tag(char version, const std::string& frames, char flags = 0) {
    const std::string body = frames + std::string(64, '\0');
    return std::string("ID3") + version + '\0' + flags + SyncSafe(body.size()) + body;
}

// `data` unsynchronised: a 0x00 after every 0xFF that comes before 0xE0 or more, before 0x00, or last.
std::string Unsynchronised(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        const auto next = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        if (static_cast<unsigned char>(data[i]) == 0xFF && (next >= 0xE0 || next == 0)) {
            out.push_back('\0');
        }
    }
    return out;
}

// A text frame's content: Latin-1, then the text.
std::string Latin1(std::string_view text) {
    return '\0' + std::string(text);
}

std::string Frame22(std::string_view id, const std::string& content) {
    return std::string(id) + Be(content.size(), 3) + content;
}

std::string Frame24(std::string_view id, const std::string& content) {
    return std::string(id) + SyncSafe(content.size()) + std::string(2, '\0') + content;
}

// A version 2.2 tag as older programs wrote them: texts (one in UTF-16), a user text, an owner's id, a
// comment and a cover.
std::string Frames22() {
    return Frame22("TT2", Latin1("Old title")) + Frame22("TP1", std::string("\x01\xFF\xFE\xC5\0r\0t\0", 9)) +
           Frame22("TP2", Latin1("Albumartist Kept")) + Frame22("TYE", Latin1("1998")) +
           Frame22("TXX", Latin1(std::string("MOOD\0Mood Kept", 14))) +
           Frame22("UFI", std::string("http://owner\0Id Kept", 20)) +
           Frame22("COM", Latin1(std::string("eng\0Comment Kept", 16))) +
           Frame22("TEN", Latin1("Encoder Kept")) + Frame22("TCP", Latin1("1")) +
           Frame22("PIC", std::string("\0JPG\x03\0", 6) + kPicture);
}

// The audio of an MP3 made by ffmpeg, without its tag.
std::string Mp3Audio() {
    const std::string made = Read(Media(kPlainMp3));
    if (made.compare(0, 3, "ID3") != 0) {
        return made;
    }
    size_t size = 0;
    for (size_t i = 6; i < 10; ++i) {
        size = size << 7 | static_cast<unsigned char>(made[i]);
    }
    return made.substr(10 + size);
}

// A file of `bytes` in the test folder.
std::string FileOf(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    EXPECT_EQ(kes::ReplaceFileAtomically(path, bytes), 0);
    return path;
}

HResult WriteTitle(const std::string& path) {
    CTaggers taggers;
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0) << path;
    uint32_t refused = 0;
    const TagFieldText title[] = {{kTagTitle, 4, u"Song"}};
    const HResult hr = taggers.SetFields(title, 1, refused);
    taggers.Close();
    return hr;
}

void ExpectNoCopyBeside(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".kes-tags-", 0), 0u)
            << "left behind: " << entry.path();
    }
}

// A refusal, with the file as it was: damaged tags, or an item the library would drop.
void ExpectLeftAsItWas(HResult hr, const std::string& path, const std::string& bytes) {
    EXPECT_TRUE(hr == KES_E_TAGS_DAMAGED || hr == KES_E_TAGS_WOULD_LOSE) << std::hex << hr;
    EXPECT_TRUE(Read(path) == bytes) << "the file changed";
    ExpectNoCopyBeside(path);
}

// A file given a title: written with `kept` still in its bytes, or (`written` false) left as it was.
struct WriteCase {
    const char* name;
    std::string bytes;
    bool written;
    std::vector<std::string> kept;
};

// The file's bytes after the write.
std::string ExpectTitleWritten(const WriteCase& c) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.bytes.empty()) << "no file";
    const std::string path = FileOf(c.name, c.bytes);
    const HResult hr = WriteTitle(path);
    if (!c.written) {
        ExpectLeftAsItWas(hr, path, c.bytes);
        return c.bytes;
    }
    EXPECT_EQ(hr, 0) << std::hex << hr;
    const std::string after = Read(path);
    for (const std::string& value : c.kept) {
        EXPECT_TRUE(Holds(after, value)) << "lost " << value.substr(0, 40);
    }
    ExpectNoCopyBeside(path);
    return after;
}

// The ID3 chunk's content of an AIFF file, where it starts.
size_t Id3ChunkAt(const std::string& bytes) {
    const size_t at = bytes.find("ID3 ");
    return at == std::string::npos ? at : at + 8;
}

// An ID3v2.2 tag and an AIFF's ID3 chunk are read item by item: a write that keeps every item is done (the
// version 2.2 tag written as 2.4, a picture's bytes as they were), one the library would cut short is
// refused and the file stays as it was.
TEST(TaglibTagReadingTest, Id3v22AndAiffTagsAreWrittenWholeOrLeftAsTheyWere) {
    const std::string audio = Mp3Audio();
    const std::string aiff = Read(Media(kAiff));
    const std::string picture = Read(CoverPicture());
    ASSERT_TRUE(Holds(aiff, picture) && Holds(aiff, "Mood Kept")) << "the AIFF lacks its cover or mood";
    // The AIFF with the frame id after its album artist damaged: the library stops there.
    std::string aiffDamaged = aiff;
    const size_t albumArtist = aiffDamaged.find("TPE2", Id3ChunkAt(aiff));
    ASSERT_NE(albumArtist, std::string::npos);
    aiffDamaged[albumArtist + 1] = 'p';
    const std::string synchronised = Unsynchronised(Frames22() + std::string(64, '\0'));
    const std::string unsynchronised =
        std::string("ID3\x02\0\x80", 6) + SyncSafe(synchronised.size()) + synchronised + audio;
    // A version 2.2 tag that says it is unsynchronised while its frames are not.
    const std::string falselyUnsynchronised = Tag(2, Frames22(), '\x80') + audio;
    // A version 2.2 tag whose comment's id is damaged, before the cover.
    std::string damaged22 = Tag(2, Frames22()) + audio;
    damaged22[damaged22.find("COM")] = 'c';
    // Frames the library has no place for in version 2.4: the size and the relative volume.
    const std::string dropped22 = Tag(2, Frames22() + Frame22("TSI", Latin1("12345")) +
                                             Frame22("RVA", std::string("\x03\x10\x01\x00\x01\x00", 6))) +
                                  audio;
    const WriteCase cases[] = {
        {"v22.mp3",
         Tag(2, Frames22()) + audio,
         true,
         {kPicture, "Albumartist Kept", "Mood Kept", "Id Kept", "Comment Kept", "Encoder Kept", "1998"}},
        {"tags.aiff", aiff, true, {picture, "Albumartist Kept", "Mood Kept"}},
        {"damaged.aiff", aiffDamaged, false, {}},
        {"unsynchronised-v22.mp3", unsynchronised, true, {kPicture, "Mood Kept", "Id Kept"}},
        {"falsely-unsynchronised-v22.mp3", falselyUnsynchronised, false, {}},
        {"damaged-v22.mp3", damaged22, false, {}},
        {"dropped-v22.mp3", dropped22, false, {}},
    };
    for (const WriteCase& c : cases) {
        ExpectTitleWritten(c);
    }
}

// Bytes a broken writer left before an MP3's ID3v2 tag: the library finds the tag after them and rewrites
// it there, so the second reading reads it there too. Damaged behind stray bytes, it is refused.
TEST(TaglibTagReadingTest, AnId3v2TagAfterStrayBytesIsReadWhereTheLibraryFindsIt) {
    const std::string audio = Mp3Audio();
    const std::string frames = Frame24("TIT2", Latin1("Old title")) + Frame24("TALB", Latin1("Album")) +
                               Frame24("TPE2", Latin1("Albumartist Kept")) +
                               Frame24("APIC", std::string("\0image/jpeg\0\x03\0", 14) + kPicture);
    std::string damaged = Tag(4, frames);
    damaged[damaged.find("TALB") + 7] += 1; // the library reads the title only
    const std::vector<std::string> kept = {kPicture, "Albumartist Kept"};
    const WriteCase cases[] = {
        {"one-stray.mp3", "x" + Tag(4, frames) + audio, true, kept},
        {"three-stray.mp3", std::string("\0\xFF\0", 3) + Tag(4, frames) + audio, true, kept},
        {"one-stray-damaged.mp3", "x" + damaged + audio, false, {}},
        {"ten-stray-damaged.mp3", std::string(10, '\0') + damaged + audio, false, {}},
    };
    for (const WriteCase& c : cases) {
        ExpectTitleWritten(c);
    }
}

// The atom `name` at the end of `path` (names in the order they nest) shrunk to `content` bytes after its
// header; the atoms around it shrink with it. They follow the audio, so no offset into it moves.
std::string WithShrunkAtom(std::string bytes, const std::vector<std::string>& path, size_t content) {
    std::vector<size_t> at;
    for (const std::string& name : path) {
        const size_t found = bytes.find(name, at.empty() ? 0 : at.back() + 8);
        if (found == std::string::npos || found < 4) {
            return {};
        }
        at.push_back(found - 4);
    }
    const auto sizeAt = [&bytes](size_t where) {
        size_t size = 0;
        for (size_t i = 0; i < 4; ++i) {
            size = size << 8 | static_cast<unsigned char>(bytes[where + i]);
        }
        return size;
    };
    const size_t cut = sizeAt(at.back()) - 8 - content;
    bytes.erase(at.back() + 8 + content, cut);
    for (const size_t where : at) {
        bytes.replace(where, 4, Be(sizeAt(where) - cut, 4));
    }
    return bytes;
}

// Files a little off their format, which the library reads and writes whole: the write goes on and keeps
// what they hold. A text damaged to an odd length, whose last byte the library drops, is left as it was.
TEST(TaglibTagReadingTest, FilesALittleOffTheirFormatAreWrittenWhole) {
    const std::string m4a = Read(Media(kM4a));
    const std::vector<std::string> track = {"moov", "udta", "meta", "ilst", "trkn", "data"};
    const std::string wav = Read(Media(kWav));
    std::string v1 = "TAG" + std::string("Old title");
    v1.resize(128, '\0');
    // Lyrics in UTF-16 whose description's bytes spell a frame id, followed by what reads as its size.
    std::u16string lyrics(10000, u'a');
    std::string lyricsBytes;
    for (const char16_t unit : u"\uFEFF\u4954\u3254" + std::u16string(1, u'\0') + u"\uFEFF" + lyrics) {
        lyricsBytes.push_back(static_cast<char>(unit & 0xFF));
        lyricsBytes.push_back(static_cast<char>(unit >> 8));
    }
    lyricsBytes.resize(lyricsBytes.size() - 2); // the loop takes the terminator of the literal too
    const std::string uslt = Frame24("USLT", std::string(1, '\x01') + "eng" + lyricsBytes);
    // A user text in UTF-16 one byte longer than its last character.
    const std::string odd("\x01\xFF\xFEM\0O\0O\0D\0\0\0\xFF\xFEK\0e\0p\0t\0Z", 24);
    const std::string title = Frame24("TIT2", Latin1("Old title"));
    const WriteCase cases[] = {
        {"short-track.m4a", WithShrunkAtom(m4a, track, 8), true, {}},
        {"short-track9.m4a", WithShrunkAtom(m4a, track, 9), true, {}},
        {"id3v1.wav", wav + v1, true, {v1}},
        {"stray.wav", wav + "\x07", true, {"\x07"}},
        {"id3v1.aiff", Read(Media(kAiff)) + v1, true, {v1}},
        // As a writer that cannot seek leaves it: the header states no size; the chunks are read to the end.
        {"unsized.wav", wav.substr(0, 4) + std::string(4, '\0') + wav.substr(8) + v1, true, {v1}},
        {"lyrics.mp3", Tag(4, title + uslt) + Mp3Audio(), true, {lyricsBytes}},
        // The library drops the odd byte: the reading sees it go.
        {"odd-text.mp3", Tag(4, title + Frame24("TXXX", odd)) + Mp3Audio(), false, {}},
    };
    for (const WriteCase& c : cases) {
        const std::string after = ExpectTitleWritten(c);
        const std::string_view name = c.name;
        if (name.find(".wav") != std::string_view::npos || name.find(".aiff") != std::string_view::npos) {
            EXPECT_EQ(after.back(), c.kept.front().back()) << c.name << ": the bytes after the chunks";
        }
    }
}

// An M4A item whose size grew over the next item: the library writes back only the item's data, so a write
// of that item's own field would drop the next one (a disc behind the track). It is left as it was.
TEST(TaglibTagReadingTest, AnM4aItemGrownOverTheNextIsLeftAsItWas) {
    const std::string made = Read(Media(kM4aDisc));
    const size_t track = made.find("trkn");
    const size_t disc = made.find("disk");
    ASSERT_TRUE(track != std::string::npos && disc != std::string::npos && track < disc);
    std::string grown = made;
    grown[track - 1] = static_cast<char>(grown[track - 1] + grown[disc - 1]); // by the disc atom's size
    const std::string path = FileOf("grown.m4a", grown);
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
    uint32_t refused = 0;
    const TagFieldText fields[] = {{kTagTrack, 1, u"5"}};
    const HResult hr = taggers.SetFields(fields, 1, refused);
    taggers.Close();
    ExpectLeftAsItWas(hr, path, grown);
}

} // namespace
