/*
 * Sets up one program folder for the whole add-on test binary and gives tests paths and media
 * files inside it. The GoogleTest environment copies the '|'-separated files in KES_ADDON_FILES
 * into a "plugins" folder, points the portable settings at the folder, and loads the plug-ins
 * there. TearDown undoes these steps in reverse order. Media and CoverPicture run ffmpeg to make
 * files on demand. WithSecondCommentBlock edits FLAC bytes to build a file with two comment
 * blocks.
 */
#include "tests/addons/AddonEnvironment.h"

#include "app/Config.h"
#include "platform/Files.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/support/ImmutableFlag.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

// Sanitizer builds: the FFmpeg and TagLib libraries pull in dozens of others whose initialisers keep
// allocations for the life of the process, and unloading them shows these as leaks. They are left out by
// their stacks, which pass through the loader's initialisers; seeing those frames in libraries built
// without frame pointers needs the slow unwinder. Leaks of the add-ons' own calls are still reported.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions() {
    // Suppresses every leak whose allocation stack includes _dl_init.
    return "leak:_dl_init\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace addontest {
namespace {

// Empty until SetUp runs, so TempPath, ReadLog and Media depend on the environment having been set
// up first.
std::string g_dir;
// Cached by recipe name alone, so a second recipe with the same name gets the first file back.
std::map<std::string, std::string> g_made;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        g_dir = m_temp.Path();
        const std::string plugins = g_dir + "/plugins";
        std::filesystem::create_directory(plugins);
        const std::string files = KES_ADDON_FILES;
        // For example, "a.so|b.so" yields "a.so" from 0 to 4, then find returns npos, std::min
        // clamps it to 9 and "b.so" follows; begin becomes 10 and the loop ends.
        for (size_t begin = 0; begin <= files.size();) {
            const size_t end = std::min(files.find('|', begin), files.size());
            const std::filesystem::path file = files.substr(begin, end - begin);
            std::filesystem::copy_file(file, plugins / file.filename());
            begin = end + 1;
        }
        // Settings are set up before the plug-ins load, and TearDown shuts the plug-ins down
        // before closing the settings.
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(g_dir)), 0);
        ASSERT_EQ(CExternals::InitFrom(plugins), 0);
    }

    void TearDown() override {
        CExternals::Shutdown();
        CConfig::Close();
    }

private:
    TempFolder m_temp{"kes-addons"};
};

// The environment is owned by GoogleTest once added.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::string Media(const MediaRecipe& recipe) {
    const auto made = g_made.find(recipe.name);
    if (made != g_made.end()) {
        return made->second;
    }
    const std::string path = TempPath(recipe.name);
    // The lavfi sine source is the first input. Extra inputs follow it, then the channel count,
    // the three tags, the codec options, and the output path last.
    std::vector<std::string> args = {
        "ffmpeg",       "-nostdin",
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "lavfi",
        "-i",           "sine=frequency=1000:sample_rate=44100:duration=" + std::to_string(recipe.seconds),
    };
    for (const std::string& input : recipe.inputs) {
        // Compares text, so a recipe input equal to "{cover}" is replaced by the picture's path.
        args.push_back(input == kCover ? CoverPicture() : input);
    }
    args.insert(args.end(),
                {"-ac", std::to_string(recipe.channels), "-metadata", std::string("title=") + kTitle,
                 "-metadata", std::string("artist=") + kArtist, "-metadata", std::string("album=") + kAlbum});
    args.insert(args.end(), recipe.codecArgs.begin(), recipe.codecArgs.end());
    args.push_back(path);
    if (!RunProgram(args)) {
        ADD_FAILURE() << "ffmpeg could not make " << recipe.name << " (scripts/setup.sh installs it)";
        // A failed file is not cached, so a later call runs ffmpeg again.
        return path;
    }
    g_made.emplace(recipe.name, path);
    return path;
}

std::string CoverPicture() {
    // Made once per process; if ffmpeg fails, the test that first asked fails and the same path is
    // returned every time afterwards.
    static const std::string path = [] {
        const std::string made = TempPath("cover.png");
        if (!RunProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                         "-i", "color=c=red:s=8x8", "-frames:v", "1", made})) {
            ADD_FAILURE() << "ffmpeg could not make a picture";
        }
        return made;
    }();
    return path;
}

std::string TempPath(const std::string& name) {
    return g_dir + "/" + name;
}

std::string ReadLog() {
    return ReadLogs(g_dir);
}

std::string WithSecondCommentBlock(const std::string& flac, const std::string& from, const std::string& to) {
    // The blocks after "fLaC": a header byte (last-block flag and type) and a 24-bit size each.
    const auto sizeAt = [&flac](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(flac[at + 1]) << 16 |
                                   static_cast<unsigned char>(flac[at + 2]) << 8 |
                                   static_cast<unsigned char>(flac[at + 3]));
    };
    // For example, a header of 04 00 00 28 means type 4 with size 40, so the next header starts 44
    // bytes on. The loop ends after a header whose top bit marks the last block.
    for (size_t at = 4; at + 4 <= flac.size(); at += 4 + sizeAt(at)) {
        // Type 4 is the FLAC Vorbis comment block.
        if ((flac[at] & 0x7F) == 4) {
            std::string second = flac.substr(at, 4 + sizeAt(at));
            const size_t found = second.find(from);
            // A replacement of a different length would make the copied block disagree with its
            // 24-bit size.
            if (found == std::string::npos || from.size() != to.size()) {
                return {};
            }
            // The copy gets type 4 with the last-block bit clear, because it is inserted before
            // the original, which keeps its own flag.
            second[0] = '\x04';
            second.replace(found, from.size(), to);
            return flac.substr(0, at) + second + flac.substr(at);
        }
        if ((flac[at] & 0x80) != 0) {
            break;
        }
    }
    return {};
}

bool SetImmutable(const std::string& path, bool on) {
    return SetImmutableFlag(path, on);
}

} // namespace addontest
