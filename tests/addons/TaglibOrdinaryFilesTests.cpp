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
std::string Id3v23(const std::vector<std::string>& frames, const std::string& extended = "b''") {
    std::string list = Text("TIT2", "Tagged title") + ", " + Text("TALB", "Tagged album") + ", " +
                       Text("TRCK", "3") + ", " + Comment("eng", "Tagged comment");
    for (const std::string& frame : frames) {
        list += ", " + frame;
    }
    return "id3v23(path, [" + list + "], 3, " + extended + ")";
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
    // An APE tag of 131 bytes, whose header holds "TAG" where an ID3v1 block would start.
    {"ape-header.mp3", Tagged(kMp3), "t = mutagen.apev2.APEv2(); t['Title'] = 'T' * 53; t.save(path)"},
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
    // Chapters, whose own frames the library writes without their texts' terminators.
    {"chapters-v24.mp3", Tagged(kMp3),
     "from mutagen.id3 import ID3, CHAP, CTOC, CTOCFlags, TIT2; t = ID3(path); t.add(CTOC('toc', "
     "CTOCFlags.TOP_LEVEL, ['ch1'], [TIT2(3, 'Contents')])); t.add(CHAP('ch1', 0, 1000, 0xFFFFFFFF, "
     "0xFFFFFFFF, [TIT2(3, 'Chapter one')])); t.save(v2_version=4)"},
    // A text in UTF-16 without a byte order mark, which the library reads as empty.
    {"unmarked-v23.mp3", kMp3, Id3v23({"(b'TPE1', b'\\x01A\\x00r\\x00t\\x00')"})},
    // An extended header (its size, 6, counts without itself in 2.3; no flags, no padding).
    {"extended-v23.mp3", kMp3, Id3v23({}, "b'\\x00\\x00\\x00\\x06' + bytes(6)")},
    // A 2.2 year with its day, which the library keeps apart and cannot write.
    {"day-v22.mp3", kMp3,
     "id3v23(path, [(b'TT2', b'\\x00Tagged title'), (b'TAL', b'\\x00Tagged album'), (b'TRK', b'\\x003'), "
     "(b'COM', b'\\x00eng\\x00Tagged comment'), (b'TYE', b'\\x002001'), (b'TDA', b'\\x000302')], 2)"},
    // ID3 tags in a FLAC file, as some ID3 tools put them there.
    {"id3.flac", Tagged({"-c:a", "flac"}),
     "from mutagen.id3 import ID3, TIT2, TALB; t = ID3(); t.add(TIT2(3, 'Tagged title')); t.add(TALB(3, "
     "'A')); "
     "t.save(path); id3v1(path, b'Short comment')"},
    // ffmpeg keeps an AIFF's title and comment in text chunks of its own as well.
    {"ffmpeg.aiff", Tagged({"-write_id3v2", "1"}), ""},
    // ID3v2 in a WAV file with no INFO block: one made for the asked field would hide the others from
    // programs that read that block first.
    {"id3.wav",
     {},
     "from mutagen.id3 import TIT2, TALB, TRCK, COMM, TDRC, TPE1; wav_without_info(path); "
     "f = mutagen.wave.WAVE(path); f.add_tags(); "
     "[f.tags.add(x) for x in (TIT2(3, 'T'), TALB(3, 'A'), TPE1(3, 'P'), TRCK(3, '3'), COMM(3, 'eng', '', "
     "'C'), "
     "TDRC(3, '2001'))]; f.save()"},
};

struct Write {
    TagFieldId field;
    const char16_t* text;
    // The reader's names of the field's items, in small letters, each up to its '=' or the end of a prefix.
    std::vector<std::string> keys;
};

const Write kWrites[] = {
    {kTagTitle,
     u"N\u00E9w title",
     {"tit2=", "title=", "\u00A9nam=", "ape:title=", "v1:title=", "info:inam=", "aiff:name="}},
    {kTagAlbum, u"Other album", {"talb=", "album=", "\u00A9alb=", "ape:album=", "v1:album=", "info:iprd="}},
    {kTagTrack,
     u"5",
     {"trck=", "tracknumber=", "trkn=", "ape:track=", "v1:track=", "info:iprt=", "info:itrk="}},
    {kTagComment,
     u"New comment",
     {"comm:", "txxx:comment=", "txxx:description=", "comment=", "description=", "\u00A9cmt=", "ape:comment=",
      "v1:comment=", "info:icmt=", "aiff:anno="}},
    {kTagYear,
     u"1987",
     {"tdrc=", "tyer=", "tdat=", "date=", "\u00A9day=", "ape:year=", "v1:year=", "info:icrd="}},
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

// Writes one field into the file at `path` through the taggers: their result, and in `lost` the item they
// named. A file they cannot open fails the calling test.
HResult WriteField(const std::string& path, TagFieldId id, const std::u16string& text,
                   std::u16string* lost = nullptr) {
    CTaggers taggers;
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
    const TagFieldText field{id, static_cast<uint32_t>(text.size()), text.c_str()};
    uint32_t refused = 0;
    const HResult result = taggers.SetFields(&field, 1, refused);
    if (lost != nullptr) {
        *lost = taggers.LostItem();
    }
    taggers.Close();
    return result;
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
            EXPECT_EQ(WriteField(path, write.field, write.text), 0) << LastLogLine();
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
        ASSERT_EQ(WriteField(path, kTagTitle, u"Song"), 0) << LastLogLine();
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

// A WAV file as ffmpeg writes it holds its fields in an INFO block alone; a write gives it an ID3v2 tag
// of them, whose track keeps its count.
TEST(TaglibOrdinaryFilesTest, AWavWithOnlyAnInfoBlockGainsATagOfTheSameFields) {
    const std::string made =
        Media({"info-only.wav", {"-metadata", "track=3/9", "-metadata", "date=2001"}, 2, 1});
    const std::string path = TempPath("info-only-written.wav");
    std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(WriteField(path, kTagTitle, u"Song"), 0) << LastLogLine();
    const std::vector<std::string> lines = Lines({path}).front();
    for (const char* line : {"TIT2=Song", "TRCK=3/9", "TALB=Tone Album", "TDRC=2001", "info:iprt=3/9"}) {
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end())
            << line << " in " << testing::PrintToString(lines);
    }
}

// The MP3 encoder writes a comment of 30 letters into an ID3v1 block without a track. The library would
// write every block as version 1.1, two letters shorter: a write keeps the bytes of the fields not asked,
// and a track, which has no place beside that comment, is refused naming it.
TEST(TaglibOrdinaryFilesTest, AnId3v1BlockKeepsWhatWasNotAsked) {
    const Ordinary ordinary{"long-v1-comment.mp3", Tagged(kMp3),
                            "id3v1(path, b'Long text Long text Long text ')"};
    const std::string made = Made(ordinary);
    std::string bytes;
    ASSERT_EQ(kes::ReadWholeFile(made, bytes), 0);
    const struct {
        TagFieldId field;
        const char16_t* text;
        HResult result;
        const char* changed; // the block's line that changes
    } cases[] = {
        {kTagTitle, u"Song", 0, "v1:title=Song"},
        {kTagComment, u"Short", 0, "v1:comment=Short"},
        {kTagTrack, u"5", KES_E_TAGS_WOULD_LOSE, ""},
    };
    std::vector<std::string> paths = {made};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string path = TempPath("v1-" + std::to_string(c.field) + ".mp3");
        ASSERT_EQ(kes::ReplaceFileAtomically(path, bytes), 0);
        paths.push_back(path);
        std::u16string lost;
        EXPECT_EQ(WriteField(path, c.field, c.text, &lost), c.result) << LastLogLine();
        EXPECT_EQ(lost, c.result == KES_E_TAGS_WOULD_LOSE ? u"comment" : u"");
    }
    const std::vector<std::vector<std::string>> lines = Lines(paths);
    const auto block = [](const std::vector<std::string>& all) {
        std::vector<std::string> v1;
        std::copy_if(all.begin(), all.end(), std::back_inserter(v1),
                     [](const std::string& line) { return line.rfind("v1:", 0) == 0; });
        return v1;
    };
    ASSERT_FALSE(block(lines[0]).empty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].field);
        std::vector<std::string> expected = block(lines[0]);
        const std::string changed = cases[i].changed;
        if (!changed.empty()) {
            const std::string key = changed.substr(0, changed.find('=') + 1);
            std::replace_if(
                expected.begin(), expected.end(),
                [&](const std::string& line) { return line.rfind(key, 0) == 0; }, changed);
        }
        EXPECT_EQ(block(lines[i + 1]), expected);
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

    std::u16string lost;
    EXPECT_EQ(WriteField(path, kTagTitle, u"Song", &lost), KES_E_TAGS_WOULD_LOSE);
    EXPECT_EQ(lost, u"ALBUM") << "the first item of the second block, by name";
    std::string after;
    ASSERT_EQ(kes::ReadWholeFile(path, after), 0);
    EXPECT_TRUE(after == bytes) << "the file changed";
}

} // namespace
