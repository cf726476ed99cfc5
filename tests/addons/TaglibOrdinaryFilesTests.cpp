// Files as common tools tag them, written through the tagger and judged by a reader that shares no code
// with it (the mutagen library, run as a child process).

#include "platform/Files.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace addontest;

// The reader; the system's Python, where the distribution's mutagen is installed.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLines = KES_TAG_LINES_SCRIPT;

const std::vector<std::string> kMp3 = {"-c:a", "libmp3lame", "-b:a", "64k"};

// The fields a tool may have set, so each write changes a value that is there.
std::vector<std::string> Tagged(std::vector<std::string> args, bool genre = true) {
    for (const char* tag : {"comment=Made by a tool", "date=2001", "track=3", genre ? "genre=Jazz" : ""}) {
        if (*tag != '\0') {
            args.insert(args.end(), {"-metadata", tag});
        }
    }
    return args;
}

// ID3v2.3 frames for the byte-built tags: a text frame in ISO-8859-1, a comment in English.
std::string Text(const char* id, const char* text) {
    return std::string("(b'") + id + "', b'\\x00" + text + "')";
}
std::string Comment(const char* language, const char* text) {
    return std::string("(b'COMM', b'\\x00") + language + "\\x00" + text + "')";
}
std::string Id3v23(const std::vector<std::string>& frames) {
    std::string list = Text("TIT2", "Tagged title") + ", " + Text("TALB", "Tagged album") + ", " +
                       Text("TRCK", "3") + ", " + Comment("eng", "Tagged comment");
    for (const std::string& frame : frames) {
        list += ", " + frame;
    }
    return "id3v23(path, [" + list + "])";
}

struct Ordinary {
    const char* name;
    std::vector<std::string> made; // ffmpeg's output options
    std::string tagging;           // Python that tags the made file, or nothing
};

const Ordinary kOrdinary[] = {
    // The comment as ffmpeg stores it: TXXX:comment.
    {"ffmpeg-v24.mp3", Tagged(kMp3), ""},
    {"described.mp3", Tagged({"-c:a", "libmp3lame", "-b:a", "64k", "-metadata", "description=Described"}),
     ""},
    {"ffmpeg-v23.mp3", Tagged({"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3"}), ""},
    // A date with a day as a 2.4 date frame, an original year, a rating without a play count, a genre as
    // its number and name.
    {"dates-v23.mp3", kMp3,
     Id3v23({Text("TDRC", "2001-02-03"), Text("TDOR", "1999"), "(b'POPM', b'a@b\\x00\\xC8')",
             Text("TCON", "(8)Jazz")})},
    {"people-v23.mp3", kMp3, Id3v23({"(b'IPLS', b'\\x00producer\\x00Ann\\x00mix\\x00Bo')"})},
    {"two-comments-v23.mp3", kMp3, Id3v23({Comment("deu", "Ein Kommentar")})},
    {"newer-frames-v23.mp3", kMp3,
     Id3v23({Text("TMOO", "Calm"), Text("TSST", "Part one"), "(b'TIPL', b'\\x00mix\\x00Bo')"})},
    {"two-dates-v23.mp3", kMp3, Id3v23({Text("TYER", "2001"), Text("TDRC", "2001")})},
    {"ape.mp3", Tagged(kMp3),
     "t = mutagen.apev2.APEv2(); t['Title'] = 'Tagged title'; t['Album'] = 'Tagged album'; t.save(path)"},
    // The standard encoder pads its comment packet; the tagging library pads what it saves.
    {"opusenc.opus",
     {"-f", "wav"},
     "opusenc(path, '--title', 'T', '--album', 'A', '--date', '2001', '--tracknumber', '3', '--comment', "
     "'DESCRIPTION=Made by a tool')"},
    {"saved.opus",
     {"-f", "wav"},
     "opusenc(path, '--title', 'T'); f = mutagen.oggopus.OggOpus(path); f['album'] = 'A'; f.save()"},
    {"saved.ogg", Tagged({"-c:a", "libvorbis"}),
     "f = mutagen.oggvorbis.OggVorbis(path); f['artist'] = 'Another'; f.save()"},
    // ffmpeg keeps the comment of a FLAC file as DESCRIPTION.
    {"ffmpeg.flac", Tagged({"-c:a", "flac"}), ""},
    {"ffmpeg.opus", Tagged({"-c:a", "libopus"}), ""},
    // The tagging library's own forms: a cover, lyrics, a rating, a field of its own, padding.
    {"saved-v24.mp3", Tagged(kMp3),
     "from mutagen.id3 import ID3, APIC, USLT, POPM, TXXX, TPE2; t = ID3(path); t.add(APIC(3, 'image/png', "
     "3, 'Front', b'\\x89PNG' * 50)); "
     "t.add(USLT(3, 'eng', '', 'Some words')); t.add(POPM('a@b', 128, 7)); t.add(TXXX(3, 'MOOD', 'Calm')); "
     "t.add(TPE2(3, 'Band')); t.save(v2_version=4)"},
    {"saved-v23.mp3", Tagged(kMp3),
     "from mutagen.id3 import ID3, APIC, TXXX, TPOS; t = ID3(path); t.add(APIC(1, 'image/png', 3, 'Front', "
     "b'\\x89PNG' * 50)); "
     "t.add(TXXX(1, 'MOOD', 'Calm')); t.add(TPOS(1, '1/2')); t.save(v2_version=3)"},
    {"saved.flac", Tagged({"-c:a", "flac"}),
     "f = mutagen.flac.FLAC(path); p = mutagen.flac.Picture(); p.type = 3; p.mime = 'image/png'; "
     "p.data = b'\\x89PNG' * 50; f.add_picture(p); f['albumartist'] = 'Band'; f.save()"},
    {"saved.m4a", Tagged({"-c:a", "aac"}),
     "f = mutagen.mp4.MP4(path); f['covr'] = [mutagen.mp4.MP4Cover(b'\\x89PNG' * 50)]; f['aART'] = ['Band']; "
     "f['disk'] = [(1, 2)]; f['----:com.apple.iTunes:MOOD'] = [b'Calm']; f.save()"},
    // The standard genre's number; the library writes it back as the name.
    {"gnre.m4a", Tagged({"-c:a", "aac"}, false), "m4a_gnre(path, 9)"},
};

struct Write {
    TagFieldId field;
    const char16_t* text;
    // The reader's names of the field's items, in small letters, each up to its '=' or the end of a prefix.
    std::vector<std::string> keys;
};

const Write kWrites[] = {
    {kTagTitle, u"N\u00E9w title", {"tit2=", "title=", "\u00A9nam=", "ape:title="}},
    {kTagAlbum, u"Other album", {"talb=", "album=", "\u00A9alb=", "ape:album="}},
    {kTagTrack, u"5", {"trck=", "tracknumber=", "trkn=", "ape:track="}},
    {kTagComment,
     u"New comment",
     {"comm:", "txxx:comment=", "txxx:description=", "comment=", "description=", "\u00A9cmt=",
      "ape:comment="}},
    {kTagYear, u"1987", {"tdrc=", "tyer=", "tdat=", "date=", "\u00A9day=", "ape:year="}},
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsOf(const Write& write, const std::string& line) {
    const std::string lower = Lower(line);
    return std::any_of(write.keys.begin(), write.keys.end(),
                       [&](const std::string& key) { return lower.rfind(key, 0) == 0; });
}

// The reader's lines of the tags of each file, read in one run.
std::vector<std::vector<std::string>> Lines(const std::vector<std::string>& paths) {
    const std::string out = TempPath("tags.lines");
    std::vector<std::string> args = {kPython, kLines, "lines", out};
    args.insert(args.end(), paths.begin(), paths.end());
    EXPECT_TRUE(RunProgram(args)) << "mutagen could not read " << paths.front() << " or the files after it";
    std::string text;
    EXPECT_EQ(kes::ReadWholeFile(out, text), 0);
    std::filesystem::remove(out);
    std::vector<std::vector<std::string>> lines(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            lines.emplace_back();
        } else {
            lines.back().push_back(line);
        }
    }
    lines.resize(paths.size());
    return lines;
}

// The add-on's last word, which names what it refused.
std::string LastLogLine() {
    std::string log = ReadLog();
    while (!log.empty() && log.back() == '\n') {
        log.pop_back();
    }
    return log.substr(log.rfind('\n') + 1);
}

// The file `ordinary` describes, made once.
std::string Made(const Ordinary& ordinary) {
    const std::string path = Media({ordinary.name, ordinary.made, 2, 1});
    static std::vector<std::string> tagged;
    if (!ordinary.tagging.empty() && std::find(tagged.begin(), tagged.end(), path) == tagged.end()) {
        EXPECT_TRUE(RunProgram({kPython, kLines, "tag", path, ordinary.tagging}))
            << "the tagging library could not tag " << ordinary.name
            << " (scripts/setup.sh installs python3-mutagen and opus-tools)";
        tagged.push_back(path);
    }
    return path;
}

TEST(TaglibOrdinaryFilesTest, EachWriteChangesOnlyTheAskedField) {
    for (const Ordinary& ordinary : kOrdinary) {
        // Each field written into a copy of its own, then all copies read at once.
        std::vector<std::string> paths = {Made(ordinary)};
        for (const Write& write : kWrites) {
            SCOPED_TRACE(std::string(ordinary.name) + ", field " + std::to_string(write.field));
            const std::string path = TempPath(std::to_string(write.field) + "-" + ordinary.name);
            std::filesystem::copy_file(paths.front(), path,
                                       std::filesystem::copy_options::overwrite_existing);
            paths.push_back(path);
            CTaggers taggers;
            ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
            const std::u16string text = write.text;
            const TagFieldText field{write.field, static_cast<uint32_t>(text.size()), text.c_str()};
            uint32_t refused = 0;
            EXPECT_EQ(taggers.SetFields(&field, 1, refused), 0) << LastLogLine();
            taggers.Close();
        }
        const std::vector<std::vector<std::string>> lines = Lines(paths);
        for (size_t w = 0; w < std::size(kWrites); ++w) {
            const Write& write = kWrites[w];
            SCOPED_TRACE(std::string(ordinary.name) + ", field " + std::to_string(write.field));
            std::vector<std::string> kept;
            std::vector<std::string> asked;
            for (const std::string& line : lines[w + 1]) {
                (IsOf(write, line) ? asked : kept).push_back(line);
            }
            std::vector<std::string> expected;
            std::copy_if(lines[0].begin(), lines[0].end(), std::back_inserter(expected),
                         [&](const std::string& line) { return !IsOf(write, line); });
            EXPECT_EQ(kept, expected);
            // The field holds the new text alone, in whatever form the tags keep it.
            const std::string value = kes::Utf16ToUtf8(write.text);
            EXPECT_FALSE(asked.empty());
            for (const std::string& line : asked) {
                EXPECT_EQ(line.substr(line.find('=') + 1).rfind(value, 0), 0u) << line;
            }
        }
    }
}

// A 2.3 tag stays 2.3, for players that read no other, unless it holds frames only 2.4 keeps (the
// involved people are carried over as they stood).
TEST(TaglibOrdinaryFilesTest, A23TagStays23WhereItCanHoldEveryFrame) {
    const std::pair<const char*, char> cases[] = {
        {"dates-v23.mp3", 3}, {"people-v23.mp3", 3}, {"two-dates-v23.mp3", 3}, {"newer-frames-v23.mp3", 4}};
    for (const auto& [name, version] : cases) {
        SCOPED_TRACE(name);
        const auto ordinary =
            std::find_if(std::begin(kOrdinary), std::end(kOrdinary),
                         [name = name](const Ordinary& o) { return std::string(o.name) == name; });
        ASSERT_NE(ordinary, std::end(kOrdinary));
        const std::string path = TempPath(std::string("version-") + name);
        std::filesystem::copy_file(Made(*ordinary), path, std::filesystem::copy_options::overwrite_existing);
        CTaggers taggers;
        ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
        const TagFieldText title{kTagTitle, 4, u"Song"};
        uint32_t refused = 0;
        ASSERT_EQ(taggers.SetFields(&title, 1, refused), 0) << LastLogLine();
        taggers.Close();
        std::string bytes;
        ASSERT_EQ(kes::ReadWholeFile(path, bytes), 0);
        EXPECT_EQ(bytes.substr(0, 4), std::string("ID3") + version);
    }
}

// ffmpeg keeps a comment as a TXXX frame in MP3 and as DESCRIPTION in FLAC, the Opus encoder as given: each
// is the file's comment.
TEST(TaglibOrdinaryFilesTest, ACommentInAnotherFormIsTheComment) {
    for (const Ordinary& ordinary : kOrdinary) {
        const std::string name = ordinary.name;
        if (name != "ffmpeg-v24.mp3" && name != "ffmpeg.flac" && name != "opusenc.opus") {
            continue;
        }
        SCOPED_TRACE(name);
        CTaggers taggers;
        ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(Made(ordinary)).c_str()), 0);
        char16_t buffer[kTagFieldCapacity] = {};
        ASSERT_EQ(taggers.GetField(kTagComment, buffer), 0);
        EXPECT_EQ(std::u16string(buffer), u"Made by a tool");
        taggers.Close();
    }
}

// A FLAC file with a second comment block: the library reads and writes the first alone. The write is
// refused without calling the file damaged, the tagger names what would be lost, and the file stays.
TEST(TaglibOrdinaryFilesTest, AnItemTheLibraryWouldDropIsNamedAndTheFileLeftAsItWas) {
    const std::string path = TempPath("two-blocks.flac");
    std::string made;
    ASSERT_EQ(kes::ReadWholeFile(Media({"two-blocks-made.flac", Tagged({"-c:a", "flac"}), 2, 1}), made), 0);
    const std::string bytes = WithSecondCommentBlock(made, "date=2001", "date=1999");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(kes::ReplaceFileAtomically(path, bytes), 0);

    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
    const TagFieldText title{kTagTitle, 4, u"Song"};
    uint32_t refused = 0;
    EXPECT_EQ(taggers.SetFields(&title, 1, refused), KES_E_TAGS_WOULD_LOSE);
    EXPECT_EQ(taggers.LostItem(), u"ALBUM") << "the first item of the second block, by name";
    taggers.Close();
    std::string after;
    ASSERT_EQ(kes::ReadWholeFile(path, after), 0);
    EXPECT_TRUE(after == bytes) << "the file changed";
}

} // namespace
