// The scan harness as a whole: folder scan, the FFmpeg decoder, both fingerprints, the cache and the pair
// output, on pieces of synthetic music each encoded several ways (MP3 at 320k and 128k, FLAC, Ogg, and an
// MP3 with the first 6 s cut).
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Output {
    // -1 means popen failed or the command did not exit normally.
    int status = -1;
    std::string text;
};

// Runs a shell command line, keeping stdout (and stderr when asked) and the exit status.
Output RunCommand(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t got = 0;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe while
    // pclose waits for it.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.text.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // A child killed by a signal gives -1, so a crashed scan matches neither 0 nor 2.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

struct PairLine {
    // A score of -1 marks a method that was not run, as MethodsLeaveTheOtherScoresUncomputed
    // checks.
    double tags, content, precise;
    std::string path1, path2;
};

struct ScanResult {
    std::vector<PairLine> pairs;
    std::string summary;
};

// Every line must be either a PAIR line with six tab-separated fields (the tag, three scores, two
// paths) or the SUMMARY line. Any other line fails the test, including stderr that callers merge
// with 2>&1.
ScanResult Parse(const std::string& text) {
    ScanResult result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.rfind("PAIR\t", 0) == 0) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, '\t')) {
                fields.push_back(cell);
            }
            EXPECT_EQ(fields.size(), 6u) << line;
            // A malformed line is reported by the EXPECT above but not stored, so the stod calls
            // never index missing fields.
            if (fields.size() == 6) {
                result.pairs.push_back(
                    {std::stod(fields[1]), std::stod(fields[2]), std::stod(fields[3]), fields[4], fields[5]});
            }
        } else if (line.rfind("SUMMARY ", 0) == 0) {
            result.summary = line;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return result;
}

// "amber-road-1.mp3-128.mp3" belongs to the piece "amber-road-1".
std::string Piece(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // Cutting at the first dot drops every extension. A name with no dot stays whole, because npos
    // takes the rest.
    return name.substr(0, name.find('.'));
}

class KesScanTest : public ::testing::Test {
protected:
    // The music is generated once for the whole suite. Each test then works in its own subfolder
    // of s_dir.
    static void SetUpTestSuite() {
        s_temp = std::make_unique<TempFolder>("kes-scan-test");
        ASSERT_FALSE(s_temp->Path().empty());
        s_dir = s_temp->Path();
        s_music = s_dir + "/music";
        const Output made = RunCommand(std::string("bash ") + KES_MAKE_MUSIC + " test " + s_music + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.text;
        // directory_iterator order is unspecified. The tests therefore compare files through sets,
        // Piece or sorting, never by position.
        for (const auto& entry : std::filesystem::directory_iterator(s_music)) {
            s_files.push_back(entry.path().string());
        }
    }
    static void TearDownTestSuite() { s_temp.reset(); }

    static Output Scan(const std::string& arguments) {
        // stderr is merged into the text, so any diagnostic line makes Parse fail the test.
        return RunCommand(std::string(KES_SCAN_PROGRAM) + " " + arguments + " 2>&1");
    }

    static inline std::unique_ptr<TempFolder> s_temp;
    static std::string s_dir;
    static std::string s_music;
    static std::vector<std::string> s_files;
};

std::string KesScanTest::s_dir;
std::string KesScanTest::s_music;
std::vector<std::string> KesScanTest::s_files;

TEST_F(KesScanTest, FindsEverySamePiecePairByContentAndPreciseAndNoOther) {
    // With 5 files per piece, each piece gives C(5,2) = 10 same-piece pairs, so 4 pieces give 40,
    // the count the summary must report.
    ASSERT_EQ(s_files.size(), 20u) << "four pieces, five files each";
    const std::string cache = s_dir + "/scan-cache.dat";
    // The second run takes every fingerprint from the cache the first one wrote, and must agree with it.
    std::vector<std::vector<PairLine>> runs;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Output out = Scan("--cache " + cache + " " + s_music);
        ASSERT_EQ(out.status, 0) << out.text;
        ScanResult result = Parse(out.text);
        EXPECT_EQ(result.summary.rfind("SUMMARY files=20 prepared=20 pairs=40 prepare_s=", 0), 0u)
            << result.summary;

        // minmax orders each pair of paths, so (a, b) and (b, a) count as one.
        std::set<std::pair<std::string, std::string>> seen;
        for (const PairLine& pair : result.pairs) {
            EXPECT_EQ(Piece(pair.path1), Piece(pair.path2)) << pair.path1 << " / " << pair.path2;
            EXPECT_GE(pair.content, 0.75) << pair.path1 << " / " << pair.path2;
            EXPECT_GE(pair.precise, 0.30) << pair.path1 << " / " << pair.path2;
            EXPECT_LE(pair.content, 1.0);
            EXPECT_LE(pair.precise, 1.0);
            seen.insert(std::minmax(pair.path1, pair.path2));
        }
        // Together with the check that every reported pair is same-piece and pairs=40, this
        // requires exactly the same-piece pairs.
        for (size_t i = 0; i < s_files.size(); ++i) {
            for (size_t j = i + 1; j < s_files.size(); ++j) {
                if (Piece(s_files[i]) == Piece(s_files[j])) {
                    EXPECT_EQ(seen.count(std::minmax(s_files[i], s_files[j])), 1u)
                        << "missing " << s_files[i] << " / " << s_files[j];
                }
            }
        }
        runs.push_back(std::move(result.pairs));
    }
    // The runs are compared element by element, so the scan must print pairs in the same order
    // both times.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].path1, runs[1][i].path1);
        EXPECT_EQ(runs[0][i].path2, runs[1][i].path2);
        EXPECT_DOUBLE_EQ(runs[0][i].content, runs[1][i].content);
        EXPECT_DOUBLE_EQ(runs[0][i].precise, runs[1][i].precise);
    }
    // 20 × 1000 = 20000 bytes, an average of at least 1000 bytes per file.
    EXPECT_GT(std::filesystem::file_size(cache), 20u * 1000u) << "the cache holds the fingerprints";
}

TEST_F(KesScanTest, MethodsLeaveTheOtherScoresUncomputed) {
    // Precise only, at the highest sensitivity: nothing is reported, and no score but precise exists.
    const Output none = Scan("--methods 4 --precise 100 " + s_music);
    ASSERT_EQ(none.status, 0) << none.text;
    EXPECT_EQ(Parse(none.text).pairs.size(), 0u);

    const Output tagsOnly = Scan("--methods 1 --tags 0 --threads 2 " + s_music);
    ASSERT_EQ(tagsOnly.status, 0) << tagsOnly.text;
    const ScanResult result = Parse(tagsOnly.text);
    // C(20,2) = 190, every unordered pair of the 20 files.
    EXPECT_EQ(result.pairs.size(), 190u) << "sensitivity 0 reports every pair of 20 files";
    for (const PairLine& pair : result.pairs) {
        EXPECT_GE(pair.tags, 0.0);
        // Exact equality is intended: -1 is written as a marker, not computed.
        EXPECT_EQ(pair.content, -1.0);
        EXPECT_EQ(pair.precise, -1.0);
    }
}

// A decoder that crashes on some files among the music, in every way the test decoder knows: each such file
// is recovered from and skipped once, the music still pairs up, and a kept data folder skips them again.
TEST_F(KesScanTest, DecoderCrashesAmongTheMusicAreSkippedOnceAndKeptInTheDataFolder) {
    // Symlinks reuse the suite's 20 files. With the 14 crashing .syn files that makes files=34, of
    // which only 20 are prepared.
    const std::string folder = s_dir + "/crashing";
    const std::string plugins = s_dir + "/crash-plugins";
    const std::string data = s_dir + "/crash-data";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(plugins);
    for (const std::string& file : s_files) {
        std::filesystem::create_symlink(file, folder + "/" + std::filesystem::path(file).filename().string());
    }
    constexpr int kCrashing = 14;
    for (int i = 0; i < kCrashing; ++i) {
        // i % 7 + 1 runs from 1 to 7 and gives each value twice: i = 0 and 7 give 1, and i = 6 and
        // 13 give 7.
        std::ofstream(folder + "/bad-" + std::to_string(i) + ".syn") << "#syn\ncrash=" << i % 7 + 1 << "\n";
    }
    for (const char* plugin : {KES_FFMPEG_DECODER, KES_TEST_DECODER}) {
        std::filesystem::create_symlink(plugin,
                                        plugins + "/" + std::filesystem::path(plugin).filename().string());
    }
    // Both runs use the same data folder. The first must report skipped=14 and the second
    // skipped=0, with prepared=20 both times.
    for (const int skipped : {kCrashing, 0}) {
        SCOPED_TRACE("skipped " + std::to_string(skipped));
        const Output out = Scan("--data " + data + " --plugins " + plugins + " " + folder);
        ASSERT_EQ(out.status, 0) << out.text;
        const ScanResult result = Parse(out.text);
        EXPECT_EQ(result.summary.rfind("SUMMARY files=34 prepared=20 pairs=40 prepare_s=", 0), 0u)
            << result.summary;
        EXPECT_NE(result.summary.find(" skipped=" + std::to_string(skipped)), std::string::npos)
            << result.summary;
    }
    std::ifstream list(data + "/skips.list", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    // One line per entry, so 14 newlines after two runs means each crashing file was listed once.
    EXPECT_EQ(static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')), kCrashing) << "each once";
}

// A plug-in that crashes while each worker makes its decoders: the reason on stderr and a failing status,
// not an empty scan that reads as success.
TEST_F(KesScanTest, DecodersThatCrashAtStartFailTheScanWithTheReason) {
    const std::string plugins = s_dir + "/start-crash-plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::create_symlink(
        KES_TEST_DECODER, plugins + "/" + std::filesystem::path(KES_TEST_DECODER).filename().string());
    // The redirections apply in order: stderr goes to the pipe and stdout to /dev/null, so
    // out.text holds only stderr.
    const Output out = RunCommand("KES_TEST_DECODER_CRASH_AT_START=1 " + std::string(KES_SCAN_PROGRAM) +
                                  " --threads 2 --plugins " + plugins + " " + s_music + " 2>&1 >/dev/null");
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.text.find("kes-scan: no decoder could be started: the decoder \""), std::string::npos)
        << out.text;
    // No SUMMARY is allowed, so an empty scan cannot pass as a success.
    EXPECT_EQ(out.text.find("SUMMARY"), std::string::npos);
}

// y.mp3, a byte copy of x.mp3, is replaced by another piece cut to the same size, its write time carried
// over as `cp -p` or `touch -r` do. A kept data folder must not take the old fingerprints for the new audio:
// the scan reports what a fresh data folder reports.
TEST_F(KesScanTest, AFileReplacedKeepingSizeAndWriteTimeIsFingerprintedAgain) {
    const std::string folder = s_dir + "/replaced";
    const std::string data = s_dir + "/replaced-data";
    std::filesystem::create_directories(folder);
    std::vector<std::string> pieces;
    // These are the 320k MP3s, one per piece. Sorting makes the choice of `first` and `second` the
    // same on every run.
    std::copy_if(s_files.begin(), s_files.end(), std::back_inserter(pieces),
                 [](const std::string& file) { return file.find(".mp3-320.") != std::string::npos; });
    std::sort(pieces.begin(), pieces.end());
    ASSERT_GE(pieces.size(), 2u);
    const std::string& first = pieces[0];
    const std::string& second = pieces[1];
    ASSERT_NE(Piece(first), Piece(second));
    const std::string x = folder + "/x.mp3";
    const std::string y = folder + "/y.mp3";
    std::filesystem::copy_file(first, x);
    std::filesystem::copy_file(first, y);
    const auto pairOf = [&](const ScanResult& result) -> const PairLine* {
        for (const PairLine& pair : result.pairs) {
            if (std::minmax(pair.path1, pair.path2) == std::minmax(x, y)) {
                return &pair;
            }
        }
        return nullptr;
    };
    Output out = Scan("--data " + data + " " + folder);
    ASSERT_EQ(out.status, 0) << out.text;
    const PairLine* copies = pairOf(Parse(out.text));
    ASSERT_NE(copies, nullptr) << out.text;
    // Byte-identical copies must score at least 0.99 precise.
    EXPECT_GE(copies->precise, 0.99);

    struct stat before {};
    ASSERT_EQ(::stat(y.c_str(), &before), 0);
    {
        std::ifstream in(second, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The other piece is truncated or padded with zero bytes to y's old size.
        bytes.resize(static_cast<size_t>(before.st_size), '\0');
        std::ofstream(y, std::ios::binary | std::ios::trunc) << bytes;
    }
    // utimensat puts back the old access and write times, so the size and the write time to the
    // nanosecond both match the first scan's, as the asserts confirm.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, y.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(y.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    out = Scan("--data " + data + " " + folder);
    ASSERT_EQ(out.status, 0) << out.text;
    const ScanResult kept = Parse(out.text);
    const Output fresh = Scan("--data " + s_dir + "/replaced-fresh-data " + folder);
    ASSERT_EQ(fresh.status, 0) << fresh.text;
    const ScanResult expected = Parse(fresh.text);
    // A fresh data folder gives the expected result. The kept folder must agree on whether the x/y
    // pair is reported and, if it is, on both scores.
    ASSERT_EQ(pairOf(expected) == nullptr, pairOf(kept) == nullptr) << out.text;
    if (const PairLine* pair = pairOf(kept); pair != nullptr) {
        EXPECT_DOUBLE_EQ(pair->content, pairOf(expected)->content);
        EXPECT_DOUBLE_EQ(pair->precise, pairOf(expected)->precise);
    }
}

// The cache keys files by path, so a folder given relative to the working folder is scanned by its absolute
// path: a kept cache can never match files in another folder of the same name.
TEST_F(KesScanTest, ARelativeFolderIsScannedByItsAbsolutePath) {
    const Output out =
        RunCommand("cd " + s_dir + " && " + KES_SCAN_PROGRAM + " --methods 1 --tags 0 ./music/. 2>&1");
    ASSERT_EQ(out.status, 0) << out.text;
    const ScanResult result = Parse(out.text);
    ASSERT_FALSE(result.pairs.empty());
    for (const PairLine& pair : result.pairs) {
        EXPECT_EQ(std::filesystem::path(pair.path1).parent_path().string(), s_music) << pair.path1;
        EXPECT_EQ(std::filesystem::path(pair.path2).parent_path().string(), s_music) << pair.path2;
    }
}

// Each case must exit with status 2, print usage and report no pair. The cases cover no arguments,
// an unknown option, out-of-range or non-numeric values, a file given as the plug-in folder, an
// option with no value, a missing folder and a file given as the folder.
TEST(KesScanArguments, BadArgumentsGiveUsageAndStatus2) {
    const TempFolder folder("kes-scan-args");
    ASSERT_FALSE(folder.Path().empty());
    const std::string dir = folder.Path();
    const std::string file = dir + "/file.mp3";
    // This creates the empty file that the last case passes, and that --plugins is given, in place
    // of a folder.
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::vector<std::string> cases = {
        "",
        "--frobnicate 1 " + dir,
        "--methods 0 " + dir,
        "--methods 16 " + dir,
        "--methods x " + dir,
        "--tags 101 " + dir,
        "--content -1 " + dir,
        "--precise nan " + dir,
        "--threads 0 " + dir,
        "--plugins " + file + " " + dir,
        "--duration",
        dir + "/no-such-folder",
        file,
    };
    for (const std::string& arguments : cases) {
        const Output out = RunCommand(std::string(KES_SCAN_PROGRAM) + " " + arguments + " 2>&1");
        EXPECT_EQ(out.status, 2) << "kes-scan " << arguments;
        EXPECT_NE(out.text.find("usage: kes-scan"), std::string::npos) << "kes-scan " << arguments;
        EXPECT_EQ(out.text.find("PAIR"), std::string::npos);
    }
}

} // namespace
