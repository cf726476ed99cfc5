#include "app/Config.h"
#include "engine/state/StateJob.h"
#include "platform/AppMessages.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/FileSizeLimit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr HResult kStopped = static_cast<HResult>(0x8004000Au);

class ComparerScanTest : public ComparerTest {};

struct TagCase {
    const char* what;
    std::vector<std::string> first; // title, artist, album, file name
    std::vector<std::string> second;
    float expected;
};

// Scores as the results view receives them, with every pair reported (sensitivity 0).
TEST_F(ComparerScanTest, TagScoreExamples) {
    const TagCase cases[] = {
        {"same title and artist, names a and b",
         {"Song", "Band", "", "a"},
         {"Song", "Band", "", "b"},
         0.7f / 0.85f},
        {"title and artist swapped in one file",
         {"Song", "Band", "", "a"},
         {"Band", "Song", "", "b"},
         0.7f / 0.85f},
        {"one album suffices for its weight", {"Song", "Band", "Live", "a"}, {"Song", "Band", "", "b"}, 0.7f},
        {"both titles empty: no title weight", {"", "Band", "", "a"}, {"", "Band", "", "b"}, 0.3f / 0.45f},
        {"nothing alike", {"abc", "def", "", "a"}, {"xyz", "uvw", "", "b"}, 0.0f},
        {"empty title falls back to the file name",
         {"", "Band", "", "Song"},
         {"Song", "Band", "", "other"},
         (0.4f * CComparer::CompareStrings(u"Song", u"song") + 0.3f +
          0.15f * CComparer::CompareStrings(u"song", u"other")) /
             0.85f},
    };
    SetMethods(kMethodTags, 0.0f);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshEngine();
        SetMethods(kMethodTags, 0.0f);
        const std::string folder = "case" + std::to_string(n++) + "/";
        const auto a = Tagged(folder + c.first[3] + ".syn", c.first[0], c.first[1], c.first[2]);
        const auto b = Tagged(folder + "x/" + c.second[3] + ".syn", c.second[0], c.second[1], c.second[2]);
        ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
        ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
        const ReportedPair* pair = m_results.Find(a, b);
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->path, b); // the later file is the compared one
        EXPECT_NEAR(pair->tags, c.expected, 1e-5);
        EXPECT_EQ(pair->content, -1.0f);
        EXPECT_EQ(pair->precise, -1.0f);
    }
}

// The formula looks at its two sides differently (crossed texts, name fallbacks): a pair must score the
// same whichever of its files the scan reached first.
TEST_F(ComparerScanTest, TagScoreDoesNotDependOnWhichFileCameFirst) {
    const TagCase cases[] = {
        {"one title empty, names differ", {"", "Band", "", "Song Live"}, {"Song", "Bnd", "", "other"}, 0},
        {"crossed texts", {"Song", "Band", "Al", "a1"}, {"Band X", "Song", "", "b2"}, 0},
        {"artist empty on one side", {"Song", "", "", "Band - Song"}, {"Sng", "Band", "Al", "x"}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float scores[2] = {0, 0};
        for (int order = 0; order < 2; ++order) {
            FreshEngine();
            SetMethods(kMethodTags, 0.0f);
            const std::string folder = "order" + std::to_string(n) + "/";
            const auto a = Tagged(folder + c.first[3] + ".syn", c.first[0], c.first[1], c.first[2]);
            const auto b =
                Tagged(folder + "x/" + c.second[3] + ".syn", c.second[0], c.second[1], c.second[2]);
            ASSERT_EQ(Comparer().ProcessFile(Context(), order == 0 ? a : b, 0), 0);
            ASSERT_EQ(Comparer().ProcessFile(Context(), order == 0 ? b : a, 0), 0);
            const ReportedPair* pair = m_results.Find(a, b);
            ASSERT_NE(pair, nullptr);
            scores[order] = pair->tags;
            m_results.pairs.clear();
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(scores[0]), std::bit_cast<uint32_t>(scores[1]))
            << scores[0] << " one way, " << scores[1] << " the other";
        ++n;
    }
}

// A damaged float file: NaN and infinite samples among music.
TEST_F(ComparerScanTest, NonFiniteSamplesNeverReachTheContentScore) {
    SetMethods(kMethodContent);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    std::vector<double> clean(35 * 22050);
    for (size_t i = 0; i < clean.size(); ++i) {
        const double t = static_cast<double>(i) / 22050.0;
        clean[i] =
            (0.5 + 0.4 * std::sin(2 * M_PI * t / 7)) * (0.3 * std::sin(2 * M_PI * 440 * t) + noise(random));
    }
    std::vector<double> damaged = clean;
    for (size_t i = 0; i < damaged.size(); i += 1000) {
        damaged[i] = i % 2000 == 0 ? NAN : INFINITY;
    }
    std::filesystem::create_directories(m_dir + "/float");
    std::ofstream(m_dir + "/float/clean.wav") << WavBytes(kSampleFloat, 1, 22050, clean);
    std::ofstream(m_dir + "/float/damaged.wav") << WavBytes(kSampleFloat, 1, 22050, damaged);
    const std::u16string a = kes::Utf8ToUtf16(m_dir + "/float/clean.wav");
    const std::u16string b = kes::Utf8ToUtf16(m_dir + "/float/damaged.wav");
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    const ReportedPair* pair = m_results.Find(a, b);
    ASSERT_NE(pair, nullptr) << "the same music";
    EXPECT_GE(pair->content, 0.75f);
    EXPECT_LE(pair->content, 1.0f);
}

TEST_F(ComparerScanTest, DurationFilter) {
    const struct {
        int first, second;
        bool compared;
    } cases[] = {{100000, 69000, false}, {100000, 70000, true}, {100000, 0, true}, {0, 1000, true}};
    int n = 0;
    for (const auto& c : cases) {
        FreshEngine();
        SetMethods(kMethodTags | kMethodDuration, 0.0f);
        const std::string folder = "d" + std::to_string(n++) + "/";
        // A duration of 0: no frames, so the decoder reports none.
        const auto a =
            Syn(folder + "a.syn", {"title=x", c.first == 0 ? "frames=0" : "ms=" + std::to_string(c.first)});
        const auto b =
            Syn(folder + "b.syn", {"title=x", c.second == 0 ? "frames=0" : "ms=" + std::to_string(c.second)});
        ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
        ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
        EXPECT_EQ(m_results.Find(a, b) != nullptr, c.compared) << c.first << " / " << c.second;
    }
}

TEST_F(ComparerScanTest, FolderGroupsKeepFilesOfOneGroupApart) {
    SetMethods(kMethodTags, 0.0f);
    std::vector<std::u16string> files;
    for (int g = 1; g <= 4; ++g) {
        files.push_back(Tagged("g" + std::to_string(g) + ".syn", "t", "a"));
        ASSERT_EQ(Comparer().ProcessFile(Context(), files.back(), g), 0);
    }
    const auto late = Tagged("late.syn", "t", "a");
    ASSERT_EQ(Comparer().ProcessFile(Context(), late, 2), 0);
    EXPECT_EQ(m_results.Find(late, files[1]), nullptr);
    for (int g : {1, 3, 4}) {
        const ReportedPair* pair = m_results.Find(late, files[g - 1]);
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->group, 2);
        EXPECT_EQ(pair->partnerGroup, g);
    }
    // Group 0: compared with every stamped file, and the partner's group is reported as 0.
    const auto any = Tagged("any.syn", "t", "a");
    ASSERT_EQ(Comparer().ProcessFile(Context(), any, 0), 0);
    for (const auto& f : files) {
        const ReportedPair* pair = m_results.Find(any, f);
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->partnerGroup, 0);
    }
}

TEST_F(ComparerScanTest, IgnoredPairsEitherWayRound) {
    SetMethods(kMethodTags, 0.0f);
    const auto a = Tagged("a.syn", "t", "a");
    const auto b = Tagged("b.syn", "t", "a");
    const auto c = Tagged("c.syn", "t", "a");
    ASSERT_EQ(Comparer().AddIgnore(b, a), 0); // later file first
    ASSERT_EQ(Comparer().AddIgnore(a, c), 0); // earlier file first
    EXPECT_EQ(Comparer().AddIgnore(c, a), static_cast<HResult>(0x80040002u));
    for (const auto& f : {a, b, c}) {
        ASSERT_EQ(Comparer().ProcessFile(Context(), f, 0), 0);
    }
    EXPECT_EQ(m_results.Find(a, b), nullptr);
    EXPECT_EQ(m_results.Find(a, c), nullptr);
    EXPECT_NE(m_results.Find(b, c), nullptr);
}

// Names of one file on disk are never a pair; a real copy still pairs with every one of them.
TEST_F(ComparerScanTest, ALinkIsNeverPairedWithItsFile) {
    SetMethods(kMethodTags, 0.0f);
    const auto song = Tagged("music/song.syn", "t", "a");
    const auto copy = Tagged("copy.syn", "t", "a");
    ASSERT_EQ(::symlink("song.syn", DataFile("music/song-link.syn").c_str()), 0);
    ASSERT_EQ(::link(Native(song).c_str(), DataFile("music/song-hard.syn").c_str()), 0);
    // The folder reached under a second path, as through a bind mount.
    ASSERT_EQ(::symlink("music", DataFile("alias").c_str()), 0);
    std::vector<std::u16string> names{song};
    for (const char* name : {"music/song-link.syn", "music/song-hard.syn", "alias/song.syn"}) {
        names.push_back(kes::Utf8ToUtf16(DataFile(name)));
    }
    for (const auto& name : names) {
        ASSERT_EQ(Comparer().ProcessFile(Context(), name, 0), 0);
    }
    ASSERT_EQ(Comparer().ProcessFile(Context(), copy, 0), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            EXPECT_EQ(m_results.Find(names[i], names[j]), nullptr)
                << Native(names[i]) << " " << Native(names[j]);
        }
        EXPECT_NE(m_results.Find(names[i], copy), nullptr) << Native(names[i]);
    }
}

TEST_F(ComparerScanTest, FilesAboveOneGibibyteAreRefused) {
    SetMethods(kMethodTags);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const auto exact = Tagged("exact.syn", "t", "a");
    const auto over = Tagged("over.syn", "t", "a");
    ASSERT_EQ(::truncate(Native(exact).c_str(), 1073741824), 0); // sparse
    ASSERT_EQ(::truncate(Native(over).c_str(), 1073741825), 0);
    EXPECT_EQ(Comparer().PrepareFile(Context(), exact, 0, kMethodTags, true), 0);
    EXPECT_EQ(Comparer().PrepareFile(Context(), over, 0, kMethodTags, true), E_FAIL);
    EXPECT_NE(ReadLog().find("CComparer::PrepareFile:375 failed [-2147467259]"), std::string::npos);
    EXPECT_FALSE(Comparer().VisitRecord(over, [](const FileRecord&) {}));

    // A cached record whose file has grown past the limit: refused at the attribute check.
    ASSERT_EQ(::truncate(Native(exact).c_str(), 1073741825), 0);
    FreshEngine();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    EXPECT_EQ(Comparer().PrepareFile(Context(), exact, 0, kMethodTags, true), E_FAIL);
    EXPECT_NE(ReadLog().find("CComparer::PrepareFile:328 failed"), std::string::npos);
}

TEST_F(ComparerScanTest, CompleteRecordsAreStampedOnceWithoutDecoding) {
    SetMethods(kMethodTags);
    const auto a = Tagged("a.syn", "t", "a");
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_EQ(Comparer().GetSequenceCounter(), 1);
    ASSERT_EQ(Engine().ResetCompare(), 0);
    EXPECT_EQ(m_results.clears, 1);
    const int opens = DecoderOpens();

    PartsOf(Engine()).jobs.AddQueued(2);
    EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_EQ(DecoderOpens(), opens);
    EXPECT_EQ(Comparer().GetSequenceCounter(), 2); // the counter keeps counting across scans
    EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), static_cast<HResult>(0x80040002u));
    EXPECT_EQ(Counters().Queued(), 1);
    EXPECT_EQ(Counters().Done(), 1);
    EXPECT_EQ(DecoderOpens(), opens);
}

// A file whose audio was replaced must not keep the fingerprints of the song it no longer holds: it is
// prepared anew for every method its record held, whatever methods the scan runs, and the new data
// reaches the cache. The next Start of the same session looks again.
TEST_F(ComparerScanTest, ChangedFileIsPreparedAnewForEveryMethodItHeld) {
    SetMethods(kMethodTags | kMethodContent | kMethodPrecise);
    const auto a = Syn("a.syn", {"title=Old", "rate=22050", "channels=1", "ms=40000", "signal=noise"});
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    std::vector<float> spectrum;
    std::vector<float> band;
    const auto read = [&](const FileRecord& r) {
        spectrum.assign(r.spectrum.begin(), r.spectrum.end());
        band.assign(r.bands[0].begin(), r.bands[0].end());
    };
    Comparer().VisitRecord(a, read);
    ASSERT_EQ(spectrum.size(), 2048u);
    ASSERT_FALSE(band.empty());
    const std::vector<float> noiseSpectrum = spectrum;
    const std::vector<float> noiseBand = band;

    // Another size and a sine instead of noise; this scan compares by tags only.
    Syn("a.syn", {"title=New", "rate=22050", "channels=1", "ms=40000", "signal=sine", "#  longer"});
    FreshEngine();
    SetMethods(kMethodTags);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    Comparer().VisitRecord(a, [&](const FileRecord& r) {
        EXPECT_EQ(r.title, u"New");
        EXPECT_EQ(r.cached, 15u);
    });
    Comparer().VisitRecord(a, read);
    EXPECT_NE(spectrum, noiseSpectrum) << "content fingerprint kept from the old audio";
    EXPECT_NE(band, noiseBand) << "precise fingerprint kept from the old audio";
    const std::vector<float> sineSpectrum = spectrum;

    // The new data went to the cache: it survives a restart.
    FreshEngine();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    Comparer().VisitRecord(a, [&](const FileRecord& r) { EXPECT_EQ(r.title, u"New"); });
    Comparer().VisitRecord(a, read);
    EXPECT_EQ(spectrum, sineSpectrum);

    // A second Start in the same session sees a change made since the first; an unchanged file is not
    // decoded again.
    SetMethods(kMethodTags | kMethodContent);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    ASSERT_EQ(Engine().ResetCompare(), 0);
    int opens = DecoderOpens();
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_EQ(DecoderOpens(), opens);
    Syn("a.syn", {"title=Newer", "rate=22050", "channels=1", "ms=40000", "signal=noise"});
    ASSERT_EQ(Engine().ResetCompare(), 0);
    opens = DecoderOpens();
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_GT(DecoderOpens(), opens);
    Comparer().VisitRecord(a, [&](const FileRecord& r) { EXPECT_EQ(r.title, u"Newer"); });
    Comparer().VisitRecord(a, read);
    EXPECT_EQ(spectrum, noiseSpectrum);

    // A file first prepared without the tags method is noticed as well.
    const auto b = Syn("b.syn", {"rate=22050", "channels=1", "ms=40000", "signal=noise"});
    SetMethods(kMethodContent);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    Syn("b.syn", {"rate=22050", "channels=1", "ms=40000", "signal=sine", "#  longer"});
    FreshEngine();
    SetMethods(kMethodContent);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    Comparer().VisitRecord(b, read);
    EXPECT_EQ(spectrum, sineSpectrum) << "content fingerprint kept from the old audio";
}

// Earlier builds stored fingerprints without the tag section, so without the file's size and time: such a
// record cannot tell whether its audio changed, and counts as changed once.
TEST_F(ComparerScanTest, FingerprintsStoredWithoutSizeAndTimeArePreparedAnewOnce) {
    SetMethods(kMethodContent | kMethodPrecise);
    const auto a = Syn("a.syn", {"title=Old", "rate=22050", "channels=1", "ms=40000", "signal=noise"});
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    std::vector<uint8_t> old;
    std::vector<float> noiseSpectrum;
    Comparer().VisitRecord(a, [&](const FileRecord& r) {
        ASSERT_EQ(CComparer::BuildCacheRecord(r, kCachedContent | kCachedPrecise, old), 0);
        noiseSpectrum.assign(r.spectrum.begin(), r.spectrum.end());
    });
    FreshEngine();
    {
        std::ifstream in(DataFile("cache.dat"), std::ios::binary);
        std::string header(32, '\0');
        in.read(header.data(), 32);
        std::ofstream out(DataFile("cache.dat"), std::ios::binary | std::ios::trunc);
        out.write(header.data(), 32);
        out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    Syn("a.syn", {"title=New", "rate=22050", "channels=1", "ms=40000", "signal=sine", "#  longer"});

    FreshEngine();
    SetMethods(kMethodContent | kMethodPrecise);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    Comparer().VisitRecord(a, [&](const FileRecord& r) { ASSERT_EQ(r.cached, 6u); });
    int opens = DecoderOpens();
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_GT(DecoderOpens(), opens);
    Comparer().VisitRecord(a, [&](const FileRecord& r) {
        EXPECT_NE(std::vector<float>(r.spectrum.begin(), r.spectrum.end()), noiseSpectrum)
            << "content fingerprint kept from the old audio";
        EXPECT_EQ(r.cached, 15u);
        EXPECT_NE(r.size, 0u);
    });

    // Once: the record now holds the size and time, and the next Start finds the file unchanged.
    FreshEngine();
    SetMethods(kMethodContent | kMethodPrecise);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    opens = DecoderOpens();
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_EQ(DecoderOpens(), opens);
}

// Another recording under the name, of the same size and with the write time carried over (`cp -p`,
// `touch -r`): only the change time tells, and the file is prepared anew. A cache record of an earlier build
// holds no change time and cannot tell either: it is prepared anew once, and from then on holds one.
TEST_F(ComparerScanTest, AFileReplacedKeepingSizeAndWriteTimeIsPreparedAnew) {
    SetMethods(kMethodTags | kMethodContent | kMethodPrecise);
    // One byte shorter signal line, one byte longer comment: the same size.
    const auto a =
        Syn("a.syn", {"title=Same", "rate=22050", "channels=1", "ms=40000", "signal=noise", "#ab"});
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    std::vector<float> noiseSpectrum;
    uint64_t firstChange = 0;
    Comparer().VisitRecord(a, [&](const FileRecord& r) {
        noiseSpectrum.assign(r.spectrum.begin(), r.spectrum.end());
        firstChange = r.changeTime;
    });
    ASSERT_NE(firstChange, 0u);
    struct stat before {};
    ASSERT_EQ(::stat(Native(a).c_str(), &before), 0);

    Syn("a.syn", {"title=Same", "rate=22050", "channels=1", "ms=40000", "signal=sine", "#abc"});
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    // The clock behind change times is coarse: a poll with a bound until the replacement shows a new one.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(::utimensat(AT_FDCWD, Native(a).c_str(), times, 0), 0);
        ASSERT_EQ(::stat(Native(a).c_str(), &after), 0);
        if (kes::ChangeTimeOf(after) != firstChange) {
            break;
        }
        ::usleep(100);
    }
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(kes::WriteTimeOf(after), kes::WriteTimeOf(before));
    ASSERT_NE(kes::ChangeTimeOf(after), firstChange);

    const auto prepareAgain = [&] {
        FreshEngine();
        SetMethods(kMethodTags | kMethodContent | kMethodPrecise);
        EXPECT_EQ(Comparer().LoadCache(), 0);
        const int opens = DecoderOpens();
        EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
        return DecoderOpens() > opens;
    };
    EXPECT_TRUE(prepareAgain());
    std::vector<uint8_t> older;
    Comparer().VisitRecord(a, [&](const FileRecord& r) {
        EXPECT_NE(std::vector<float>(r.spectrum.begin(), r.spectrum.end()), noiseSpectrum)
            << "content fingerprint kept from the old audio";
        EXPECT_EQ(r.changeTime, kes::ChangeTimeOf(after));
        ASSERT_EQ(CComparer::BuildCacheRecord(r, 15, older), 0);
    });
    EXPECT_FALSE(prepareAgain()) << "unchanged since";

    // The same record as an earlier build wrote it: without the change time.
    FreshEngine();
    {
        std::ofstream out(DataFile("cache.dat"), std::ios::binary | std::ios::trunc);
        out.write("Kestrovane 1.4.0", 16);
        out.write(std::string(16, '\0').data(), 16);
        out.write(reinterpret_cast<const char*>(older.data()), static_cast<std::streamsize>(older.size()));
    }
    EXPECT_TRUE(prepareAgain());
    EXPECT_FALSE(prepareAgain());
}

// The names the scan found of files on disk, for many files in one walk: every hard name, each file by its
// own identity, only what this scan stamped.
TEST_F(ComparerScanTest, ScannedNamesOfManyFilesInOneLook) {
    SetMethods(kMethodTags);
    const auto a = Tagged("a.syn", "t", "a");
    const auto b = Tagged("b.syn", "t", "b");
    const auto c = Tagged("c.syn", "t", "c");
    const std::u16string hard = kes::Utf8ToUtf16(DataFile("a-hard.syn"));
    ASSERT_EQ(::link(Native(a).c_str(), Native(hard).c_str()), 0);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    for (const auto& path : {a, hard, b, c}) {
        ASSERT_EQ(Comparer().ProcessFile(Context(), path, 0), 0);
    }
    const auto id = [&](const std::u16string& path) {
        const FileIdentity identity = ReadFileIdentity(path);
        return DiskFileId{identity.device, identity.inode};
    };
    std::vector<DiskFileId> asked = {id(a), id(b)};
    std::sort(asked.begin(), asked.end());
    std::set<std::pair<DiskFileId, std::u16string>> found;
    for (const ScannedName& name : Comparer().ScannedNames(asked)) {
        found.emplace(name.file, name.path);
    }
    const std::set<std::pair<DiskFileId, std::u16string>> expected = {{id(a), a}, {id(a), hard}, {id(b), b}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(Comparer().ScannedNames({}).empty());
    // A new scan has stamped nothing yet.
    ASSERT_EQ(Engine().ResetCompare(), 0);
    EXPECT_TRUE(Comparer().ScannedNames(asked).empty());
}

TEST_F(ComparerScanTest, SkipListedFilesAreNeverDecoded) {
    SetMethods(15);
    const auto a = Tagged("a.syn", "t", "a");
    const auto upper = Tagged("A.syn", "t", "a");
    ASSERT_EQ(Comparer().AddSkip(a.c_str()), 0);
    EXPECT_EQ(Comparer().AddSkip(a.c_str()), static_cast<HResult>(0x80040002u));
    const int opens = DecoderOpens();
    EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), E_FAIL);
    EXPECT_EQ(DecoderOpens(), opens);
    EXPECT_FALSE(Comparer().VisitRecord(a, [](const FileRecord&) {}));
    // Letter case makes another file.
    EXPECT_FALSE(Comparer().IsSkipped(upper));
}

TEST_F(ComparerScanTest, StopRequestsEndJobsWithoutTouchingCounters) {
    SetMethods(kMethodTags);
    const auto a = Tagged("a.syn", "t", "a");
    PartsOf(Engine()).jobs.AddQueued(1);
    m_stop = true;
    EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), kStopped);
    EXPECT_EQ(Counters().Queued(), 1);
    EXPECT_EQ(Counters().Done(), 0);
    EXPECT_EQ(m_status.posts, 0);
    // Peer searches do not look at the stop flag.
    EXPECT_EQ(Comparer().PrepareFile(Context(), a, 0, kMethodTags, false), 0);
    EXPECT_EQ(Comparer().CompareFile(Context(), a), kStopped);
    m_stop = false;
    EXPECT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    EXPECT_EQ(Counters().Done(), 1);
    EXPECT_EQ(m_status.posts, 1);
    // The flag is still set: no second post until the frame clears it.
    EXPECT_EQ(Comparer().ProcessFile(Context(), Tagged("b.syn", "t", "a"), 0), 0);
    EXPECT_EQ(m_status.posts, 1);
}

TEST_F(ComparerScanTest, NoMethodsRefuseEveryJob) {
    SetMethods(0);
    PartsOf(Engine()).jobs.AddQueued(1);
    EXPECT_EQ(Comparer().ProcessFile(Context(), Tagged("a.syn", "t", "a"), 0), E_INVALIDARG);
    EXPECT_EQ(Counters().Queued(), 0);
}

// Short and silent files keep their tags in the comparison and are not decoded again later.
TEST_F(ComparerScanTest, ShortAndSilentFilesTakePartByTags) {
    SetMethods(15, 0.75f);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const auto shortFile =
        Syn("short.syn", {"title=Song", "artist=Band", "rate=22050", "channels=1", "ms=29000"});
    const auto silent = Syn("silent.syn", {"title=Song", "artist=Band", "rate=22050", "channels=1",
                                           "ms=40000", "signal=silence"});
    ASSERT_EQ(Comparer().ProcessFile(Context(), shortFile, 0), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), silent, 0), 0);
    const ReportedPair* pair = m_results.Find(shortFile, silent);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->content, -1.0f);
    EXPECT_EQ(pair->precise, -1.0f);
    // The pair keeps what its scan compared and how it saw both files, so whatever the settings say
    // later, the results know that its audio was compared and not found alike.
    EXPECT_EQ(pair->scan.methods, 15u);
    EXPECT_EQ(pair->scan.content, 0.75f);
    for (const auto& [path, stamp] :
         {std::pair{pair->path, pair->scan.file1}, std::pair{pair->partner, pair->scan.file2}}) {
        struct stat info {};
        ASSERT_EQ(::stat(Native(path).c_str(), &info), 0);
        EXPECT_EQ(stamp.device, static_cast<uint64_t>(info.st_dev));
        EXPECT_EQ(stamp.inode, static_cast<uint64_t>(info.st_ino));
        EXPECT_EQ(stamp.size, static_cast<uint64_t>(info.st_size));
        EXPECT_EQ(stamp.writeTime, 116444736000000000ull +
                                       static_cast<uint64_t>(info.st_mtim.tv_sec) * 10'000'000ull +
                                       static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100);
    }
    FreshEngine();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const int opens = DecoderOpens();
    ASSERT_EQ(Comparer().ProcessFile(Context(), shortFile, 0), 0);
    EXPECT_EQ(DecoderOpens(), opens);
}

// A pair's stamp of each file holds the change time the scan saw when it prepared the file, not the one
// the file has when the pair is reported: a file touched in between differs from its stamp.
TEST_F(ComparerScanTest, APairsStampHoldsTheChangeTimeItsScanSaw) {
    SetMethods(15, 0.75f);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const std::vector<std::string> song = {"title=Song", "artist=Band", "rate=22050", "channels=1",
                                           "ms=29000"};
    const auto a = Syn("a.syn", song);
    const auto b = Syn("b.syn", song);
    const auto changeTimeOf = [this](const std::u16string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(Native(path).c_str(), &info), 0);
        return kes::ChangeTimeOf(info);
    };
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    const uint64_t prepared = changeTimeOf(a);
    // Touched after its preparation: its times set to what they are, until the coarse clock moves on.
    struct stat before {};
    ASSERT_EQ(::stat(Native(a).c_str(), &before), 0);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    for (int i = 0; i < 10000 && changeTimeOf(a) == prepared; ++i) {
        ASSERT_EQ(::utimensat(AT_FDCWD, Native(a).c_str(), times, 0), 0);
        ::usleep(100);
    }
    ASSERT_NE(changeTimeOf(a), prepared);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    const ReportedPair* pair = m_results.Find(b, a);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->path, b);
    EXPECT_EQ(pair->scan.file1.changeTime, changeTimeOf(b));
    EXPECT_EQ(pair->scan.file2.changeTime, prepared);

    // The next run finds a changed, prepares it again and stamps it as it is now; b comes from the cache
    // unchanged, with the change time it was stored with.
    FreshEngine();
    SetMethods(15, 0.75f);
    m_results.pairs.clear();
    ASSERT_EQ(Comparer().LoadCache(), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0);
    pair = m_results.Find(a, b);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->path, a);
    EXPECT_EQ(pair->scan.file1.changeTime, changeTimeOf(a));
    EXPECT_EQ(pair->scan.file2.changeTime, changeTimeOf(b));
}

TEST_F(ComparerScanTest, MarkUnmarkAndSaveState) {
    SetMethods(kMethodTags, 0.0f);
    const auto a = Tagged("a.syn", "t", "a");
    const auto b = Tagged("b.syn", "t", "a");
    ASSERT_EQ(Comparer().PrepareFile(Context(), a, 0, kMethodTags, false), 0);
    ASSERT_EQ(Comparer().PrepareFile(Context(), b, 0, kMethodTags, false), 0);
    EXPECT_EQ(Comparer().MarkFile(u"/nowhere", 1), static_cast<HResult>(0x80040001u));
    EXPECT_EQ(Comparer().UnmarkFile(u"/nowhere"), static_cast<HResult>(0x80040001u));
    ASSERT_EQ(Comparer().MarkFile(a, 3), 0);
    ASSERT_EQ(Comparer().MarkFile(a, 4), 0); // already stamped: left alone
    EXPECT_EQ(Counters().Done(), 1);

    struct Saver : ICompareCacheSink {
        HResult AddCompareCache(std::u16string_view path, int32_t group) override {
            saved.emplace_back(std::u16string(path), group);
            return S_OK;
        }
        std::vector<std::pair<std::u16string, int32_t>> saved;
    } saver;
    ASSERT_EQ(Comparer().SaveState(saver), 0);
    ASSERT_EQ(saver.saved.size(), 1u);
    EXPECT_EQ(saver.saved[0].second, 3);
    // A file stamped after the last stamp a save looked at is left out of it.
    const int32_t lastStamp = Comparer().GetSequenceCounter();
    ASSERT_EQ(Comparer().MarkFile(b, 5), 0);
    saver.saved.clear();
    ASSERT_EQ(Comparer().SaveState(saver, lastStamp), 0);
    ASSERT_EQ(saver.saved.size(), 1u);
    EXPECT_EQ(saver.saved[0].first, a);
    ASSERT_EQ(Comparer().UnmarkFile(b), 0);

    ASSERT_EQ(Comparer().UnmarkFile(a), 0);
    ASSERT_EQ(Comparer().ProcessFile(Context(), b, 0), 0);
    EXPECT_TRUE(m_results.Pairs().empty()); // a no longer counts as prepared
}

} // namespace

namespace {

// Records WM_SAVEFAILED.
class SaveFailedPoster final : public IMessagePoster {
public:
    bool Post(PostTarget, uint32_t message, uintptr_t, intptr_t) override {
        if (message == WM_SAVEFAILED) {
            ++posts;
        }
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }
    std::atomic<int> posts{0};
};

// Looks at the problems from another thread as soon as it is told, as a frame woken by the message does.
class LookingPoster final : public IMessagePoster {
public:
    explicit LookingPoster(CSaveProblems& problems) : m_problems(problems) {}
    bool Post(PostTarget, uint32_t message, uintptr_t, intptr_t) override {
        if (message == WM_SAVEFAILED) {
            std::promise<size_t> seen;
            std::future<size_t> look = seen.get_future();
            m_looker = std::thread(
                [this, seen = std::move(seen)]() mutable { seen.set_value(m_problems.Current().size()); });
            seenAtOnce = look.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        }
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }
    void Join() { m_looker.join(); }
    bool seenAtOnce = false;

private:
    CSaveProblems& m_problems;
    std::thread m_looker;
};

TEST(SaveProblemsPostTest, TheMessageGoesOutOnceTheProblemIsUnlocked) {
    CSaveProblems problems;
    LookingPoster poster(problems);
    problems.SetTarget(&poster, 1);
    problems.Failed(SavedFile::State, ENOSPC);
    poster.Join();
    EXPECT_TRUE(poster.seenAtOnce);
}

class SaveProblemsTest : public ComparerTest {
protected:
    SaveProblemsTest() { m_setup.poster = &m_poster; }
    SaveFailedPoster m_poster;
};

// Every write of the user's data that fails is told once, with the system's reason, and stays known until
// a save of the same file goes through: a full disk (here a file-size limit) must never pass unsaid.
TEST_F(SaveProblemsTest, EveryFailedSaveIsToldOnceWithItsReasonUntilItWorksAgain) {
    SetMethods(kMethodTags);
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const auto a = Tagged("a.syn", "Song", "Band");
    const auto b = Tagged("b.syn", "Song", "Band");
    ASSERT_EQ(Comparer().AddIgnore(a, b), 0);
    ASSERT_EQ(PartsOf(Engine()).analyzer.AddIgnore(a), 0);
    const std::u16string longPath = u"/" + std::u16string(300, u'x') + u".mp3";
    const auto saveAll = [&] {
        ASSERT_EQ(Comparer().ProcessFile(Context(), a, 0), 0); // appends its record to "cache.dat"
        Engine().SaveLists();
        Comparer().AppendSkip(longPath.c_str());
        std::unique_ptr<IStateJob> save = Engine().StartSave(nullptr, nullptr, nullptr, false);
        ASSERT_NE(save, nullptr);
        save->Wait();
    };
    {
        FileSizeLimit full(40);
        ASSERT_TRUE(full.IsSet());
        saveAll();
    }
    CSaveProblems& problems = Engine().SaveProblems();
    std::vector<SaveProblem> told = problems.TakeUntold();
    ASSERT_EQ(told.size(), kSavedFileCount);
    for (const SaveProblem& problem : told) {
        EXPECT_EQ(problem.error, EFBIG) << static_cast<int>(problem.file);
    }
    EXPECT_EQ(m_poster.posts.load(), static_cast<int>(kSavedFileCount));

    // Failing again is not told again, but is still known for the end of the program.
    ASSERT_EQ(Engine().ResetCompare(), 0);
    {
        FileSizeLimit full(40);
        saveAll();
    }
    EXPECT_TRUE(problems.TakeUntold().empty());
    EXPECT_EQ(problems.Current().size(), kSavedFileCount);
    EXPECT_EQ(m_poster.posts.load(), static_cast<int>(kSavedFileCount));

    // Saved again: nothing fails any more; a new failure is told anew.
    ASSERT_EQ(Engine().ResetCompare(), 0);
    Syn("a.syn", {"title=Other", "ms=1000", "#  longer"});
    saveAll();
    EXPECT_TRUE(problems.Current().empty());
    {
        FileSizeLimit full(40);
        Engine().SaveLists();
    }
    told = problems.TakeUntold();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].file, SavedFile::Ignores);
    EXPECT_EQ(told[1].file, SavedFile::AnalysisIgnores);
}

} // namespace
