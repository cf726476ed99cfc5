// Tag writes on damaged files: seed files of every format, tagged, then damaged in many fixed-seed ways
// (bytes flipped, sizes of atoms, frames, blocks and chunks changed, the file cut short), each written with
// several fields. Every write ends; the file is either written whole with every other field as it was, or
// left byte for byte as it was with a reason; nothing is left beside it.

#include "platform/Files.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace addontest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCasesPerFormat = 60;
#else
constexpr int kCasesPerFormat = 800;
#endif

// A write that runs this long is taken for one that never ends. Generous, so a busy machine never trips it.
constexpr auto kHangBound = std::chrono::seconds(60);

// Values beyond the seven fields the program edits, each a text no other part of a file holds, so the
// test finds them by their bytes: a reader that shares nothing with the tagger's.
const std::string kAlbumArtist = "Albumartist Kept";
const std::string kComposer = "Composer Kept";
const std::string kMood = "Mood Kept";
const std::string kDisc = "4/11";
// How MP4 keeps that disc: a data atom of two numbers.
const std::string kMp4Disc("data\0\0\0\0\0\0\0\0\0\0\0\x04\0\x0B", 18);

// The cover of the Ogg seeds: a picture as a FLAC picture block, kept as a comment in base64. The image
// bytes are no image; no reader here looks into them.
std::string Base64(const std::string& bytes) {
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        for (size_t j = 1; j < 3 && i + j < bytes.size(); ++j) {
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + j])) << (16 - 8 * j);
        }
        for (size_t j = 0; j < 4; ++j) {
            out.push_back(j <= bytes.size() - i ? kDigits[(group >> (18 - 6 * j)) & 0x3F] : '=');
        }
    }
    return out;
}

std::string Be32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string OggCover() {
    const std::string image = "\x89PNG\r\n\x1A\n not an image, a cover kept through every write";
    const std::string mime = "image/png";
    const std::string block = Be32(3) + Be32(static_cast<uint32_t>(mime.size())) + mime + Be32(0) + Be32(8) +
                              Be32(8) + Be32(24) + Be32(0) + Be32(static_cast<uint32_t>(image.size())) +
                              image;
    return Base64(block);
}

// ffmpeg's options for a seed: its codec, then the fields besides the three every test file has, so a
// write has other fields to lose: a cover (where the container takes one as a picture), album artist, disc,
// composer and a field of the file's own.
std::vector<std::string> SeedArgs(std::vector<std::string> codec, bool cover) {
    for (const std::string& field :
         {std::string("track=3/9"), std::string("date=1998"), std::string("genre=Jazz"),
          "album_artist=" + kAlbumArtist, "disc=" + kDisc, "composer=" + kComposer, "MOOD=" + kMood}) {
        codec.insert(codec.end(), {"-metadata", field});
    }
    if (cover) {
        codec.insert(codec.begin(),
                     {"-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"});
    } else if (codec[1] == "libvorbis" || codec[1] == "libopus") {
        codec.insert(codec.end(), {"-metadata", "METADATA_BLOCK_PICTURE=" + OggCover()});
    }
    return codec;
}

const std::vector<std::string> kCoverInput = {"-i", kCover};

const MediaRecipe kSeeds[] = {
    {"seed.mp3", SeedArgs({"-c:a", "libmp3lame", "-b:a", "32k"}, true), 1, 1, kCoverInput},
    // The older ID3v2 version, with an ID3v1 tag at the end as well.
    {"seed-v3.mp3",
     SeedArgs({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-write_id3v1", "1"}, true), 1, 1,
     kCoverInput},
    {"seed.flac", SeedArgs({"-c:a", "flac"}, true), 1, 1, kCoverInput},
    // Ogg keeps a cover as a comment, added below.
    {"seed.ogg", SeedArgs({"-c:a", "libvorbis"}, false), 1, 1},
    {"seed.m4a", SeedArgs({"-c:a", "aac", "-b:a", "32k"}, true), 1, 1, kCoverInput},
    {"seed.opus", SeedArgs({"-c:a", "libopus", "-b:a", "24k"}, false), 1, 1},
    {"seed.wav", SeedArgs({"-c:a", "pcm_s16le", "-ar", "8000"}, false), 1, 1},
    {"seed.aiff", SeedArgs({"-c:a", "pcm_s16be", "-ar", "8000", "-write_id3v2", "1"}, true), 1, 1,
     kCoverInput},
    // ffmpeg writes no ID3v2.2: the tag is built below, in front of the audio.
    {"seed-v22.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 1, 1},
};

constexpr TagFieldId kAllFields[] = {kTagTitle, kTagArtist,  kTagAlbum, kTagYear,
                                     kTagTrack, kTagComment, kTagGenre};

// What every damaged file gets: a text, a number field and a removal.
const std::u16string kNewTitle = u"Mut\u00E9d title";
const std::u16string kNewTrack = u"07/12";
const TagFieldText kWrite[] = {
    {kTagTitle, static_cast<uint32_t>(kNewTitle.size()), kNewTitle.data()},
    {kTagTrack, static_cast<uint32_t>(kNewTrack.size()), kNewTrack.data()},
    {kTagGenre, 0, u""},
};

std::u16string Field(CTaggers& taggers, TagFieldId field) {
    char16_t buffer[kTagFieldCapacity] = {};
    return taggers.GetField(field, buffer) == 0 ? std::u16string(buffer) : std::u16string(u"<unread>");
}

// Fails the test binary when one write does not end within kHangBound.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              for (;;) {
                  const unsigned long seen = m_step;
                  if (!m_changed.wait_for(lock, kHangBound, [&] { return m_done || m_step != seen; })) {
                      std::fprintf(stderr, "a tag write did not end: %s\n", m_current.c_str());
                      std::abort();
                  }
                  if (m_done) {
                      return;
                  }
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Step(const std::string& current) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_step;
            m_current = current;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned long m_step = 0;
    std::string m_current;
    bool m_done = false;
    std::thread m_thread;
};

// Four-letter names that begin or end a size field in the formats: MP4 atoms (size before the name),
// ID3v2 frames and RIFF chunks (size after), Ogg pages and FLAC's block headers (after the magic).
constexpr std::string_view kMarkers[] = {"moov",
                                         "udta",
                                         "meta",
                                         "ilst",
                                         "trak",
                                         "mdia",
                                         "minf",
                                         "stbl",
                                         "stco",
                                         "free",
                                         "hdlr",
                                         "data",
                                         "trkn",
                                         "\xA9nam",
                                         "\xA9"
                                         "ART",
                                         "\xA9"
                                         "day",
                                         "mdat",
                                         "TIT2",
                                         "TPE1",
                                         "TALB",
                                         "TRCK",
                                         "TDRC",
                                         "TCON",
                                         "TSSE",
                                         "ID3\x04",
                                         "ID3\x03",
                                         "ID3\x02",
                                         "TT2",
                                         "TP2",
                                         "TCM",
                                         "RIFF",
                                         "LIST",
                                         "INFO",
                                         "INAM",
                                         "IPRT",
                                         "ITRK",
                                         "data",
                                         "fmt ",
                                         "id3 ",
                                         "ID3 ",
                                         "FORM",
                                         "SSND",
                                         "OggS",
                                         "fLaC",
                                         "\x03vor",
                                         "OpusTags"};

std::vector<size_t> Markers(const std::string& bytes) {
    std::vector<size_t> found;
    for (const std::string_view marker : kMarkers) {
        for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
            found.push_back(at);
        }
    }
    return found;
}

uint32_t ReadBe32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::string Atom(const char* name, const std::string& content) {
    return Be32(static_cast<uint32_t>(content.size() + 8)) + name + content;
}

// The M4A seed with a field of its own, as iTunes keeps one ("----" with its mean, name and data), at the
// end of its tag list; ffmpeg writes none. The atoms on the way grow by its size; they follow the audio,
// so no offset into it moves.
std::string WithFreeformAtom(std::string bytes) {
    const std::string version(4, '\0');
    const std::string freeform =
        Atom("----", Atom("mean", version + "com.apple.iTunes") + Atom("name", version + "MOOD") +
                         Atom("data", std::string("\0\0\0\x01\0\0\0\0", 8) + kMood));
    std::vector<size_t> path;
    size_t begin = 0;
    size_t end = bytes.size();
    for (const std::string name : {"moov", "udta", "meta", "ilst"}) {
        size_t at = begin;
        while (at + 8 <= end && bytes.compare(at + 4, 4, name) != 0) {
            const uint32_t size = ReadBe32(bytes, at);
            if (size < 8) {
                return {};
            }
            at += size;
        }
        if (at + 8 > end) {
            return {};
        }
        path.push_back(at);
        begin = at + 8 + (name == "meta" ? 4 : 0);
        end = at + ReadBe32(bytes, at);
    }
    bytes.insert(end, freeform);
    for (const size_t at : path) {
        const std::string size = Be32(ReadBe32(bytes, at) + static_cast<uint32_t>(freeform.size()));
        bytes.replace(at, 4, size);
    }
    return bytes;
}

// The ID3v2 seeds with the flag "discard when the tag is altered" on some frames: the first flags byte of
// the frame, 0x40 in version 2.4, 0x80 in 2.3.
std::string WithDiscardFlags(std::string bytes, std::initializer_list<const char*> frames, char flag) {
    for (const char* frame : frames) {
        const size_t at = bytes.find(frame);
        if (at == std::string::npos) {
            return {};
        }
        bytes[at + 8] = static_cast<char>(bytes[at + 8] | flag);
    }
    return bytes;
}

std::string SyncSafe(size_t size) {
    return {static_cast<char>(size >> 21 & 0x7F), static_cast<char>(size >> 14 & 0x7F),
            static_cast<char>(size >> 7 & 0x7F), static_cast<char>(size & 0x7F)};
}

// An ID3v2.2 tag with the seeds' fields (three-letter ids, three-byte sizes, a picture with a three-letter
// image format) in place of the tag ffmpeg made.
std::string WithId3v22Tag(const std::string& made, const std::string& picture) {
    if (made.size() < 10 || made.compare(0, 3, "ID3") != 0) {
        return {};
    }
    size_t size = 0;
    for (size_t i = 6; i < 10; ++i) {
        size = size << 7 | static_cast<unsigned char>(made[i]);
    }
    std::string frames;
    const auto add = [&frames](const char* id, const std::string& content) {
        const size_t length = content.size();
        frames += std::string(id) + static_cast<char>(length >> 16) + static_cast<char>(length >> 8) +
                  static_cast<char>(length) + content;
    };
    const std::string latin1(1, '\0');
    add("TT2", latin1 + kTitle);
    add("TP1", latin1 + kArtist);
    add("TAL", latin1 + kAlbum);
    add("TRK", latin1 + "3/9");
    add("TYE", latin1 + "1998");
    add("TCO", latin1 + "Jazz");
    add("TP2", latin1 + kAlbumArtist);
    add("TPA", latin1 + kDisc);
    add("TCM", latin1 + kComposer);
    add("TXX", latin1 + "MOOD" + latin1 + kMood);
    add("PIC", std::string("\0PNG\x03\0", 6) + picture);
    frames += std::string(256, '\0');
    return "ID3" + std::string("\x02\0\0", 3) + SyncSafe(frames.size()) + frames + made.substr(10 + size);
}

// The seed as ffmpeg made it, with what ffmpeg cannot make.
std::string Prepared(const std::string& name, const std::string& made, const std::string& picture) {
    if (name == "seed.mp3") {
        return WithDiscardFlags(made, {"TPE2", "APIC"}, 0x40);
    }
    if (name == "seed-v3.mp3") {
        return WithDiscardFlags(made, {"TXXX", "TPOS"}, '\x80');
    }
    if (name == "seed.m4a") {
        return WithFreeformAtom(made);
    }
    if (name == "seed-v22.mp3") {
        return WithId3v22Tag(made, picture);
    }
    return made;
}

bool Holds(const std::string& bytes, const std::string& value) {
    return bytes.find(value) != std::string::npos;
}

// What ffprobe, a reader that shares nothing with the tagger, sees of a file's tags and streams: one line
// each, the fields a write asks for left out.
std::multiset<std::string> Probed(const std::string& path) {
    const std::string listing = path + ".probe";
    std::multiset<std::string> lines;
    EXPECT_TRUE(RunProgram({"ffprobe", "-v", "error", "-show_entries",
                            "format_tags:stream_tags:stream=codec_type:stream_disposition=attached_pic",
                            "-of", "default=nw=1", "-o", listing, path}));
    std::string text;
    EXPECT_EQ(kes::ReadWholeFile(listing, text), 0);
    std::filesystem::remove(listing);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find('='));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        // Vorbis comment names are the same in any case; ffmpeg writes them small, the library in capitals.
        if (key == "tag:title" || key == "tag:track" || key == "tag:tracknumber" || key == "tag:genre") {
            continue;
        }
        // ffmpeg names two ID3v2.2 frames by their ids, and the version 2.4 frames the library makes of
        // them by their meaning.
        const std::string value = line.substr(key.size());
        lines.insert(key == "tag:tpa"   ? "tag:disc" + value
                     : key == "tag:tcm" ? "tag:composer" + value
                                        : key + value);
    }
    return lines;
}

// One damaged copy of `seed`; `rng` decides how.
std::string Damage(const std::string& seed, const std::vector<size_t>& markers, std::mt19937& rng) {
    std::string bytes = seed;
    const auto pick = [&rng](size_t below) {
        return std::uniform_int_distribution<size_t>(0, below - 1)(rng);
    };
    // The tags sit near the start or the end of every format; flips there matter more than in the audio.
    const auto place = [&]() {
        const size_t near = std::min<size_t>(bytes.size(), 4096);
        switch (pick(3)) {
        case 0:
            return pick(near);
        case 1:
            return bytes.size() - 1 - pick(near);
        default:
            return pick(bytes.size());
        }
    };
    switch (pick(4)) {
    case 0: { // bytes flipped
        for (size_t flips = 1 + pick(8); flips > 0; --flips) {
            bytes[place()] ^= static_cast<char>(1 + pick(255));
        }
        break;
    }
    case 1:
    case 2: { // a size or flags field beside a marker changed: a little, or to anything
        const size_t marker = markers[pick(markers.size())];
        const bool before = pick(2) == 0;
        // Before: an MP4 atom's size. After: an ID3v2 frame's or RIFF chunk's size and a frame's flags.
        const size_t at = before ? marker - std::min<size_t>(marker, 1 + pick(4)) : marker + 4 + pick(6);
        if (at >= bytes.size()) {
            bytes.resize(marker);
            break;
        }
        if (pick(2) == 0) {
            bytes[at] =
                static_cast<char>(bytes[at] + (pick(2) == 0 ? 1 : -1) * static_cast<int>(1 + pick(16)));
        } else {
            bytes[at] = static_cast<char>(pick(256));
        }
        break;
    }
    default: // cut short
        bytes.resize(pick(2) == 0 ? place() : pick(bytes.size()));
        break;
    }
    return bytes;
}

// The seed as the tagger lays it out: the library rewrites the tags its own way (an MP4's padding after
// them, ID3v2 version 4), which other damage breaks in other ways than the layout ffmpeg made.
std::string Retagged(const std::string& seed, const std::string& path) {
    std::string bytes;
    EXPECT_EQ(kes::ReplaceFileAtomically(path, seed), 0);
    CTaggers taggers;
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(path).c_str()), 0);
    EXPECT_EQ(taggers.SetField(kTagComment, u"Seeded", 6), 0) << path;
    taggers.Close();
    EXPECT_EQ(kes::ReadWholeFile(path, bytes), 0);
    std::filesystem::remove(path);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

TEST(TaglibMutationTest, EveryWriteOnADamagedFileEndsWholeOrLeavesTheFileAsItWas) {
    Watchdog watchdog;
    // In memory where the system offers it: every write is flushed to the disk, thousands of times.
    std::string folder = "/dev/shm/kes-mutations-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0 || ::mkdtemp(folder.data()) == nullptr) {
        folder = TempPath("mutations");
        std::filesystem::create_directories(folder);
    }
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &folder, [](const std::string* path) {
            std::error_code ignored;
            std::filesystem::remove_all(*path, ignored);
        });
    std::string picture;
    ASSERT_EQ(kes::ReadWholeFile(CoverPicture(), picture), 0);
    const std::string oggCover = OggCover();
    const std::string planted[] = {kAlbumArtist, kComposer, kMood, kDisc, kMp4Disc, picture, oggCover};
    int written = 0;
    int refusedFiles = 0;
    for (size_t format = 0; format < std::size(kSeeds); ++format) {
        const MediaRecipe& recipe = kSeeds[format];
        std::string made;
        ASSERT_EQ(kes::ReadWholeFile(Media(recipe), made), 0) << recipe.name;
        made = Prepared(recipe.name, made, picture);
        ASSERT_FALSE(made.empty()) << recipe.name;
        // Every seed but the WAV (its INFO block keeps none of them) holds them all.
        if (std::string_view(recipe.name) != "seed.wav") {
            for (const std::string& value : {kAlbumArtist, kComposer, kMood}) {
                EXPECT_TRUE(Holds(made, value)) << recipe.name << " lacks " << value;
            }
            const bool mp4 = std::string_view(recipe.name) == "seed.m4a";
            EXPECT_TRUE(Holds(made, mp4 ? kMp4Disc : kDisc)) << recipe.name << " lacks the disc";
            EXPECT_TRUE(Holds(made, picture) || Holds(made, oggCover)) << recipe.name << " lacks the cover";
        }
        const std::string path = folder + "/damaged" + std::string(std::string_view(recipe.name).substr(4));
        const std::u16string path16 = kes::Utf8ToUtf16(path);
        const std::string seeds[] = {made, Retagged(made, path)};
        const std::vector<size_t> markers[] = {Markers(seeds[0]), Markers(seeds[1])};
        ASSERT_FALSE(markers[0].empty() || markers[1].empty()) << recipe.name;
        std::mt19937 rng(static_cast<unsigned>(format) * 7919u + 1u);
        for (int i = -2; i < kCasesPerFormat; ++i) {
            // Cases -2 and -1 are the seeds themselves, which must be written; even cases damage the file
            // as ffmpeg made it, odd ones as the tagger laid it out.
            const auto which = static_cast<size_t>(i + 2) % 2;
            const std::string& seed = seeds[which];
            const std::string bytes = i < 0 ? seed : Damage(seed, markers[which], rng);
            const std::string label = std::string(recipe.name) + " case " + std::to_string(i);
            watchdog.Step(label);
            ASSERT_TRUE(WriteFile(path, bytes)) << label;
            CTaggers taggers;
            if (taggers.Open(path16.c_str()) != 0) {
                EXPECT_GE(i, 0) << label << ": the seed does not open";
                continue;
            }
            std::u16string before[std::size(kAllFields)];
            for (size_t f = 0; f < std::size(kAllFields); ++f) {
                before[f] = Field(taggers, kAllFields[f]);
            }
            // The seed as ffmpeg made it is also read by ffprobe before and after (not every case: it is
            // slow).
            const std::multiset<std::string> probed = i == -2 ? Probed(path) : std::multiset<std::string>();
            uint32_t refused = 99;
            const HResult hr = taggers.SetFields(kWrite, static_cast<uint32_t>(std::size(kWrite)), refused);
            taggers.Close();
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(names.size(), 1u) << label << ": something was left beside the file";
            std::string after;
            ASSERT_EQ(kes::ReadWholeFile(path, after), 0) << label;
            if (hr != 0) {
                ++refusedFiles;
                EXPECT_GE(i, 0) << label << ": the seed was refused, " << std::hex << hr;
                EXPECT_TRUE(after == bytes) << label << ": a refused write changed the file";
                // A reason: damaged tags, an item the library would drop, or a field named that the file
                // cannot hold. A failure the tagger did not expect (a throw) is none.
                EXPECT_TRUE(hr == KES_E_TAGS_DAMAGED || hr == KES_E_TAGS_WOULD_LOSE ||
                            (hr == static_cast<HResult>(0x80004005u) && refused < std::size(kWrite)))
                    << label << ": refused without a reason, " << std::hex << hr;
                continue;
            }
            ++written;
            if (i == -2) {
                const std::multiset<std::string> now = Probed(path);
                for (const std::string& line : probed) {
                    EXPECT_EQ(now.count(line), probed.count(line))
                        << label << ": ffprobe no longer sees " << line;
                }
            }
            // What a write was not asked to change is still there, byte for byte.
            for (const std::string& value : planted) {
                if (Holds(bytes, value) && !Holds(after, value)) {
                    ADD_FAILURE() << label << ": a write told as done lost "
                                  << (value == picture || value == oggCover ? "the cover"
                                      : value == kMp4Disc                   ? "the disc"
                                                                            : value);
                }
            }
            ASSERT_EQ(taggers.Open(path16.c_str()), 0) << label << ": the written file does not open";
            for (size_t f = 0; f < std::size(kAllFields); ++f) {
                const TagFieldId id = kAllFields[f];
                const std::u16string now = Field(taggers, id);
                if (id == kTagTitle) {
                    EXPECT_EQ(now, kNewTitle) << label;
                } else if (id == kTagTrack) {
                    EXPECT_TRUE(now == kNewTrack || now == u"7/12")
                        << label << ": track " << kes::Utf16ToUtf8(now);
                } else if (id == kTagGenre) {
                    EXPECT_EQ(now, u"") << label;
                } else {
                    EXPECT_EQ(now, before[f]) << label << ": field " << id << " changed unasked";
                }
            }
            taggers.Close();
        }
        std::filesystem::remove(path);
    }
    // Both ends are reached, or the damage does not test what it should.
    EXPECT_GT(written, 0);
    EXPECT_GT(refusedFiles, 0);
}

} // namespace
