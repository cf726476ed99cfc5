// Tag writes on damaged files: seed files of every format, tagged, then damaged in many fixed-seed ways
// (bytes flipped, sizes of atoms, frames, blocks and chunks changed, the file cut short), each written with
// several fields. Every write ends; the file is either written whole with every other field as it was, or
// left byte for byte as it was with a reason; nothing is left beside it.

#include "platform/Files.h"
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

// ffmpeg's options for a seed: its codec, then the fields besides the three every test file has, so a
// write has other fields to lose.
std::vector<std::string> SeedArgs(std::vector<std::string> codec) {
    for (const char* field : {"track=3/9", "date=1998", "genre=Jazz"}) {
        codec.insert(codec.end(), {"-metadata", field});
    }
    return codec;
}

const MediaRecipe kSeeds[] = {
    {"seed.mp3", SeedArgs({"-c:a", "libmp3lame", "-b:a", "32k"}), 1, 1},
    // The older ID3v2 version, with an ID3v1 tag at the end as well.
    {"seed-v3.mp3",
     SeedArgs({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-write_id3v1", "1"}), 1, 1},
    {"seed.flac", SeedArgs({"-c:a", "flac"}), 1, 1},
    {"seed.ogg", SeedArgs({"-c:a", "libvorbis"}), 1, 1},
    {"seed.m4a", SeedArgs({"-c:a", "aac", "-b:a", "32k"}), 1, 1},
    {"seed.opus", SeedArgs({"-c:a", "libopus", "-b:a", "24k"}), 1, 1},
    {"seed.wav", SeedArgs({"-c:a", "pcm_s16le", "-ar", "8000"}), 1, 1},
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
                                         "RIFF",
                                         "LIST",
                                         "INFO",
                                         "INAM",
                                         "IPRT",
                                         "ITRK",
                                         "data",
                                         "fmt ",
                                         "id3 ",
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
    int written = 0;
    int refusedFiles = 0;
    for (size_t format = 0; format < std::size(kSeeds); ++format) {
        const MediaRecipe& recipe = kSeeds[format];
        std::string made;
        ASSERT_EQ(kes::ReadWholeFile(Media(recipe), made), 0) << recipe.name;
        ASSERT_FALSE(made.empty()) << recipe.name;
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
                // A reason: a field named, or a cause other than a bare failure.
                EXPECT_TRUE(hr != static_cast<HResult>(0x80004005u) || refused < std::size(kWrite))
                    << label << ": refused without a reason";
                continue;
            }
            ++written;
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
