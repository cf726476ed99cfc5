#pragma once

#include <string>
#include <vector>

// A temporary program folder for the whole test binary: portable settings and the log live in it, the
// built add-ons are copied into its "plugins" folder and loaded through the plug-in host once, and audio
// files are made in it with the ffmpeg tool the first time a test asks for them.
namespace addontest {

struct MediaRecipe {
    const char* name;                   // file name; its extension picks the container
    std::vector<std::string> codecArgs; // ffmpeg output options
    int channels = 2;
    int seconds = 3;
    std::vector<std::string> inputs = {}; // ffmpeg options of inputs besides the tone; kCover: the picture
};

// Stands for CoverPicture()'s path among a recipe's inputs.
constexpr const char* kCover = "{cover}";

// The test tone: a 1000 Hz sine.
constexpr double kToneHz = 1000;
constexpr const char* kTitle = "T\xC3\xAFtle of the tone"; // "Tïtle", so text must go through UTF-8
constexpr const char* kArtist = "Tone Artist";
constexpr const char* kAlbum = "Tone Album";

// The path of the file `recipe` describes, made on first use (tagged with the three texts above). A failure
// to make it fails the calling test.
std::string Media(const MediaRecipe& recipe);
// A small PNG picture made by ffmpeg on first use, for files that carry a cover.
std::string CoverPicture();
// A path in the temporary folder for a file of the test's own.
std::string TempPath(const std::string& name);
// The program log written so far.
std::string ReadLog();
// The bytes of a FLAC file with a copy of its comment block put before it, `from` changed to `to` in the
// copy: the library reads and writes the first block alone and would drop the second. Empty when the file
// has no comment block holding `from`.
std::string WithSecondCommentBlock(const std::string& flac, const std::string& from, const std::string& to);
// Locks (or unlocks) a file as `chattr +i` does; false where the file system or the rights do not allow it.
bool SetImmutable(const std::string& path, bool on);

} // namespace addontest
