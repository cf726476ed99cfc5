#include "platform/Files.h"
#include "platform/TemporaryCopies.h"
#include "platform/Text.h"
#include "plugins/Decoders.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"
#include "tests/support/HeldFlush.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace addontest;

constexpr HResult kFail = static_cast<HResult>(0x80004005u);

const MediaRecipe kMp3{"tags.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 2, 1};
const MediaRecipe kFlac{"tags.flac", {"-c:a", "flac"}, 2, 1};
const MediaRecipe kOgg{"tags.ogg", {"-c:a", "libvorbis"}, 2, 1};
const MediaRecipe kM4a{"tags.m4a", {"-c:a", "aac"}, 2, 1};
const MediaRecipe kWav{"tags.wav", {"-c:a", "pcm_s16le"}, 1, 1};

struct Field {
    TagFieldId id;
    std::u16string text;
};

// Texts beyond Latin-1 and beyond the basic plane (a surrogate pair), so no conversion step can lose them.
const Field kFields[] = {
    {kTagTitle, u"N\u00E9w t\u00EEtle \U0001D11E"},
    {kTagArtist, u"\u00C5rtist \u65E5\u672C"},
    {kTagAlbum, u"Album, second edition"},
    {kTagYear, u"1999"},
    {kTagTrack, u"7"},
    {kTagComment, u"A comment; with a semicolon"},
    {kTagGenre, u"Jazz"},
};

std::u16string Get(CTaggers& taggers, TagFieldId field) {
    char16_t buffer[kTagFieldCapacity];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(taggers.GetField(field, buffer), 0) << field;
    return buffer;
}

// Writes the title "Song" into the file and reads it back through the tagger.
void WriteSongTitle(const std::string& native) {
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    ASSERT_EQ(taggers.SetField(kTagTitle, u"Song", 4), 0);
    EXPECT_EQ(Get(taggers, kTagTitle), u"Song");
    taggers.Close();
}

std::string CopyOf(const MediaRecipe& recipe, const std::string& name) {
    const std::string path = TempPath(name);
    std::filesystem::copy_file(Media(recipe), path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

TEST(TaglibTaggerTest, ReadsTheTagsAFileWasMadeWith) {
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(Media(kMp3)).c_str()), 0);
    EXPECT_EQ(Get(taggers, kTagTitle), kes::Utf8ToUtf16(kTitle));
    EXPECT_EQ(Get(taggers, kTagArtist), kes::Utf8ToUtf16(kArtist));
    EXPECT_EQ(Get(taggers, kTagAlbum), kes::Utf8ToUtf16(kAlbum));
    EXPECT_EQ(Get(taggers, kTagGenre), u"");
    taggers.Close();
}

TEST(TaglibTaggerTest, EveryFieldRoundTrips) {
    for (const MediaRecipe* recipe : {&kMp3, &kFlac, &kOgg, &kM4a}) {
        SCOPED_TRACE(recipe->name);
        const std::u16string path = kes::Utf8ToUtf16(CopyOf(*recipe, std::string("round-") + recipe->name));
        {
            CTaggers writer;
            ASSERT_EQ(writer.Open(path.c_str()), 0);
            for (const Field& f : kFields) {
                EXPECT_EQ(writer.SetField(f.id, f.text.data(), static_cast<uint32_t>(f.text.size())), 0)
                    << f.id;
            }
            writer.Close();
        }
        CTaggers reader;
        ASSERT_EQ(reader.Open(path.c_str()), 0);
        for (const Field& f : kFields) {
            EXPECT_EQ(Get(reader, f.id), f.text) << f.id;
        }
        // Empty text removes a field and leaves the others.
        ASSERT_EQ(reader.SetField(kTagComment, u"", 0), 0);
        EXPECT_EQ(Get(reader, kTagComment), u"");
        EXPECT_EQ(Get(reader, kTagGenre), u"Jazz");
        reader.Close();

        // The decoder finds the new texts where every player looks for them.
        CDecoders decoders;
        ASSERT_EQ(decoders.Open(path.c_str()), 0);
        StreamInfo info{};
        ASSERT_EQ(decoders.GetInfo(&info), 0);
        EXPECT_EQ(std::u16string(info.title), kFields[0].text);
        EXPECT_EQ(std::u16string(info.artist), kFields[1].text);
        decoders.Close();
    }
}

TEST(TaglibTaggerTest, ALongTextIsCutWithoutSplittingACharacter) {
    const std::u16string path = kes::Utf8ToUtf16(CopyOf(kFlac, "long.flac"));
    std::u16string text;
    for (int i = 0; i < 700; ++i) {
        text += u"\U0001D11E"; // two units each
    }
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(path.c_str()), 0);
    ASSERT_EQ(taggers.SetField(kTagComment, text.data(), static_cast<uint32_t>(text.size())), 0);
    const std::u16string read = Get(taggers, kTagComment);
    EXPECT_EQ(read, text.substr(0, kTagFieldCapacity - 2)); // 511 whole pairs and the terminator
    taggers.Close();
}

TEST(TaglibTaggerTest, OpensANameThatIsNotValidUtf8) {
    const std::string native = CopyOf(kFlac, "caf\xE9.flac");
    const std::u16string path = kes::Utf8ToUtf16(native);
    ASSERT_NE(path.find(u"caf\xDCE9.flac"), std::u16string::npos); // the host's stand-in for the byte
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(path.c_str()), 0);
    ASSERT_EQ(taggers.SetField(kTagGenre, u"Blues", 5), 0);
    taggers.Close();
    EXPECT_TRUE(std::filesystem::exists(native));
    EXPECT_FALSE(std::filesystem::exists(TempPath("caf\xEF\xBF\xBD.flac"))); // not saved under a mangled name
}

TEST(TaglibTaggerTest, RefusesWhatItCannotTag) {
    const std::string text = TempPath("notes.txt");
    ASSERT_EQ(kes::ReplaceFileAtomically(text, "Plain text, no audio.\n"), 0);
    CTaggers taggers;
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(text).c_str()), kFail);
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(TempPath("missing.flac")).c_str()), kFail);
    char16_t buffer[kTagFieldCapacity];
    EXPECT_EQ(taggers.GetField(kTagTitle, buffer), kFail);
}

TEST(TaglibTaggerTest, AReadOnlyFileReportsTheFailedWrite) {
    const std::string native = CopyOf(kFlac, "locked.flac");
    std::filesystem::permissions(native, std::filesystem::perms::owner_read);
    if (::access(native.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "running with rights that ignore file modes";
    }
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    EXPECT_LT(taggers.SetField(kTagTitle, u"x", 1), 0);
    taggers.Close();
}

std::string Bytes(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(kes::ReadWholeFile(path, bytes), 0) << path;
    return bytes;
}

// The copies of tag writes in the folder of `path`.
std::vector<std::string> CopiesBeside(const std::string& path) {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        if (entry.path().filename().string().rfind(".kes-tags-", 0) == 0) {
            copies.push_back(entry.path().string());
        }
    }
    return copies;
}

void ExpectNoCopyBeside(const std::string& path) {
    for (const std::string& copy : CopiesBeside(path)) {
        ADD_FAILURE() << "left behind: " << copy;
    }
}

// A write that runs into the file-size limit (as a full disk would) fails and leaves the file whole.
TEST(TaglibTaggerTest, AWriteCutShortLeavesTheFileAsItWas) {
    const std::string native = CopyOf(kFlac, "limited.flac");
    const std::string before = Bytes(native);
    const std::u16string path = kes::Utf8ToUtf16(native);
    const std::u16string text(200000, u'x');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 4096, before.size() + 4096};
        CTaggers taggers;
        const bool opened = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && taggers.Open(path.c_str()) == 0;
        const HResult hr =
            opened ? taggers.SetField(kTagComment, text.data(), static_cast<uint32_t>(text.size())) : S_OK;
        ::_exit(!opened ? 2 : hr < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was reported as saved, 2: no setup";
    EXPECT_TRUE(Bytes(native) == before) << "the file changed";
    ExpectNoCopyBeside(native);
}

// A write that runs out of memory once its copy was made fails, leaves the file whole and takes the copy
// away.
TEST(TaglibTaggerTest, AWriteOutOfMemoryLeavesNoCopyBehind) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stops the program when memory runs out";
#endif
    const std::string native = CopyOf(kFlac, "memory.flac");
    const std::string before = Bytes(native);
    const std::u16string path = kes::Utf8ToUtf16(native);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CTaggers taggers;
        if (taggers.Open(path.c_str()) != 0) {
            ::_exit(2);
        }
        // Every free byte taken but for room for the small allocations on the way, none for the copy's
        // buffer.
        std::vector<void*> taken;
        taken.reserve(1 << 16);
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        const bool measured = statm != nullptr && std::fscanf(statm, "%ld", &pages) == 1;
        if (statm != nullptr) {
            std::fclose(statm);
        }
        const auto room = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (256 << 10));
        const rlimit limit{room, room};
        if (!measured || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(2);
        }
        while (taken.size() < taken.capacity()) {
            void* block = std::malloc(64 << 10);
            if (block == nullptr) {
                break;
            }
            taken.push_back(block);
        }
        for (int i = 0; i < 4 && !taken.empty(); ++i) {
            std::free(taken.back());
            taken.pop_back();
        }
        const HResult hr = taggers.SetField(kTagTitle, u"x", 1);
        ::_exit(hr == static_cast<HResult>(0x8007000Eu) ? 0 : hr < 0 ? 3 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "the write failed before it ran out of memory";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was reported as saved, 2: no setup";
    EXPECT_TRUE(Bytes(native) == before) << "the file changed";
    ExpectNoCopyBeside(native);
}

// Whether `path` names a tag write's copy: where the tests hold a write.
bool IsTagCopy(const std::string& path) {
    return kes::IsTagCopyName(std::filesystem::path(path).filename().string());
}

// A file that another program changes while its tags are saved into a copy is not replaced by that copy:
// the other program's change stays and the write fails. The write is held once its copy is filled.
TEST(TaglibTaggerTest, AFileChangedWhileItsTagsAreSavedIsNotReplaced) {
    const std::string native = CopyOf(kFlac, "meanwhile.flac");
    const std::string before = Bytes(native);
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    const CHeldFlush held(IsTagCopy, [&](const std::string& copy) {
        EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(native).parent_path());
        std::FILE* file = std::fopen(native.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputs("changed", file);
        std::fclose(file);
    });
    const HResult hr = taggers.SetField(kTagTitle, u"x", 1);
    taggers.Close();
    ASSERT_EQ(held.Held(), 1) << "the write was never held where its copy is flushed";
    EXPECT_EQ(hr, KES_E_CHANGED_MEANWHILE) << "the reason";
    EXPECT_TRUE(Bytes(native) == before + "changed") << "the other program's change is lost";
    ExpectNoCopyBeside(native);
}

// What another run of the program does with the copy at `copy` when it meets it: a StaleCopy, or -1.
int RemoveInAnotherProcess(const std::string& copy, time_t now) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(static_cast<int>(kes::RemoveStaleTagCopy(copy, now)));
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another run of the program that meets the copy of a write under way never takes it for left over, however
// old it looks: the write holds its lock. The write is held while its copy is there.
TEST(TaglibTaggerTest, ACopyUnderWayIsNotTakenForLeftOver) {
    const std::string native = CopyOf(kFlac, "under-way.flac");
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    const CHeldFlush held(IsTagCopy, [&](const std::string& copy) {
        EXPECT_TRUE(kes::IsOwnTemporaryName(std::filesystem::path(copy).filename().string())) << copy;
        const time_t later = std::time(nullptr) + kes::kStaleCopyAge + 60;
        EXPECT_EQ(RemoveInAnotherProcess(copy, later), static_cast<int>(kes::StaleCopy::Kept));
        EXPECT_TRUE(std::filesystem::exists(copy));
    });
    const HResult hr = taggers.SetField(kTagTitle, u"Kept", 4);
    taggers.Close();
    ASSERT_EQ(held.Held(), 1) << "the write was never held where its copy is flushed";
    EXPECT_EQ(hr, 0);
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    EXPECT_EQ(Get(taggers, kTagTitle), u"Kept");
    taggers.Close();
    ExpectNoCopyBeside(native);
}

// The copy a killed write leaves is known by its name as the tagger's own, kept while it is young and
// removed once stale, for every kind of extension the tagger makes it with; the file stays as it was.
TEST(TaglibTaggerTest, TheCopyOfAKilledWriteIsKnownAndRemovedOnceStale) {
    for (const char* name : {"killed.flac", "KILLED.FLAC", "killed-without-extension"}) {
        SCOPED_TRACE(name);
        const std::string folder = TempPath(std::string("killed-") + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string native = folder + "/" + name;
        std::filesystem::copy_file(Media(kFlac), native);
        const std::string before = Bytes(native);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CTaggers taggers;
            if (taggers.Open(kes::Utf8ToUtf16(native).c_str()) != 0) {
                ::_exit(2);
            }
            const CHeldFlush held(IsTagCopy, [](const std::string&) { ::raise(SIGKILL); });
            taggers.SetField(kTagTitle, u"x", 1);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "2: not opened, 3: not held, status " << status;
        EXPECT_TRUE(Bytes(native) == before) << "the file changed";
        const std::vector<std::string> copies = CopiesBeside(native);
        ASSERT_EQ(copies.size(), 1u);
        const std::string copy = copies.front();
        EXPECT_TRUE(kes::IsTagCopyName(std::filesystem::path(copy).filename().string())) << copy;
        EXPECT_EQ(kes::RemoveStaleTagCopy(copy, std::time(nullptr)), kes::StaleCopy::Kept) << "young";
        EXPECT_EQ(kes::RemoveStaleTagCopy(copy, std::time(nullptr) + kes::kStaleCopyAge + 60),
                  kes::StaleCopy::Removed);
        ExpectNoCopyBeside(native);
        EXPECT_TRUE(Bytes(native) == before);
    }
}

// Tags are saved into a copy that replaces the file: the file keeps its owner, mode and extended
// attributes, and a link to it stays a link and sees the new tags. The owner is checked where the test may
// give the file another one (as root).
TEST(TaglibTaggerTest, ASavedFileKeepsItsOwnerModeAttributesAndLinks) {
    const std::string native = CopyOf(kFlac, "kept.flac");
    const std::string link = TempPath("kept-link.flac");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(native, link);
    ASSERT_EQ(::chmod(native.c_str(), 0640), 0);
    const bool attributes = ::setxattr(native.c_str(), "user.kes.note", "kept", 4, 0) == 0;
    const bool owned = ::chown(native.c_str(), 4321, 4322) == 0;
    struct stat before {};
    ASSERT_EQ(::stat(native.c_str(), &before), 0);

    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(link).c_str()), 0);
    ASSERT_EQ(taggers.SetField(kTagTitle, u"Kept", 4), 0);
    taggers.Close();

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    EXPECT_EQ(Get(taggers, kTagTitle), u"Kept");
    taggers.Close();
    struct stat after {};
    ASSERT_EQ(::stat(native.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (owned) {
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 4322u);
    }
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(native.c_str(), "user.kes.note", value, sizeof(value)), 4);
        EXPECT_STREQ(value, "kept");
    }
    ExpectNoCopyBeside(native);
}

// A value the format can't hold is refused instead of being stored as something else.
TEST(TaglibTaggerTest, AValueTheFormatCannotHoldIsRefused) {
    const std::string native = CopyOf(kM4a, "side.m4a");
    const std::string before = Bytes(native);
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    EXPECT_LT(taggers.SetField(kTagTrack, u"B-side", 6), 0);
    EXPECT_EQ(Get(taggers, kTagTrack), u"");
    taggers.Close();
    EXPECT_TRUE(Bytes(native) == before) << "the file changed";
}

// A number field takes "07" as 7 and "07/12" as 7 of 12 in a format that stores numbers (M4A); the text
// formats keep the text as typed. Only a value that is no number is refused.
TEST(TaglibTaggerTest, AZeroPaddedNumberIsTheNumber) {
    struct Case {
        const MediaRecipe* recipe;
        const char16_t* typed;
        const char16_t* read; // null: refused
    };
    const Case cases[] = {
        {&kM4a, u"07", u"7"},
        {&kM4a, u"07/12", u"7/12"},
        {&kM4a, u" 3 ", u"3"},
        {&kM4a, u"B-side", nullptr},
        {&kM4a, u"7b", nullptr},
        {&kMp3, u"07", u"07"},
        {&kFlac, u"07/12", u"07/12"},
        {&kOgg, u"B-side", u"B-side"},
        // MP4 keeps 16 bits without a sign: -1 would come out as 65535.
        {&kM4a, u"-1", nullptr},
        {&kM4a, u"70000", nullptr},
        // A WAV's INFO block keeps a number: text that is none would leave it without a track.
        {&kWav, u"B-side", nullptr},
        {&kWav, u"07/12", u"07/12"},
        {&kWav, u"-1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe->name + std::string(" ") + kes::Utf16ToUtf8(c.typed));
        const std::string native = CopyOf(*c.recipe, std::string("number-") + c.recipe->name);
        const std::string before = Bytes(native);
        CTaggers taggers;
        ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
        const std::u16string typed = c.typed;
        const HResult hr = taggers.SetField(kTagTrack, typed.data(), static_cast<uint32_t>(typed.size()));
        if (c.read == nullptr) {
            EXPECT_LT(hr, 0);
            EXPECT_TRUE(Bytes(native) == before) << "the file changed";
        } else {
            EXPECT_EQ(hr, 0);
            EXPECT_EQ(Get(taggers, kTagTrack), c.read);
        }
        taggers.Close();
    }
}

// A file's fields are one change: a refused track leaves the artist and title out too, byte for byte; a
// locked file says why and names no field.
TEST(TaglibTaggerTest, SeveralFieldsAreWrittenAllOrNone) {
    const std::u16string artist = u"Band";
    const std::u16string title = u"Song";
    for (const MediaRecipe* recipe : {&kMp3, &kFlac, &kOgg, &kM4a}) {
        SCOPED_TRACE(recipe->name);
        for (const char16_t* track : {u"07", u"B-side"}) {
            const std::u16string trackText = track;
            const TagFieldText fields[] = {
                {kTagTrack, static_cast<uint32_t>(trackText.size()), trackText.data()},
                {kTagArtist, 4, artist.data()},
                {kTagTitle, 4, title.data()}};
            const std::string native = CopyOf(*recipe, std::string("whole-") + recipe->name);
            const std::string before = Bytes(native);
            CTaggers taggers;
            ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
            uint32_t refused = 99;
            const HResult hr = taggers.SetFields(fields, 3, refused);
            if (recipe == &kM4a && trackText == u"B-side") {
                EXPECT_LT(hr, 0);
                EXPECT_EQ(refused, 0u) << "the track";
                EXPECT_TRUE(Bytes(native) == before) << "the file changed";
                EXPECT_EQ(Get(taggers, kTagArtist), kes::Utf8ToUtf16(addontest::kArtist));
            } else {
                EXPECT_EQ(hr, 0);
                EXPECT_EQ(Get(taggers, kTagArtist), artist);
                EXPECT_EQ(Get(taggers, kTagTitle), title);
            }
            taggers.Close();
        }
    }

    const std::string locked = CopyOf(kFlac, "immutable.flac");
    if (!addontest::SetImmutable(locked, true)) {
        GTEST_SKIP() << "this file system or these rights cannot lock a file";
    }
    const std::string before = Bytes(locked);
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(locked).c_str()), 0);
    const TagFieldText one[] = {{kTagTitle, 4, title.data()}};
    uint32_t refused = 0;
    EXPECT_EQ(taggers.SetFields(one, 1, refused), KesSystemError(EPERM));
    EXPECT_EQ(refused, 1u) << "the file as a whole";
    taggers.Close();
    addontest::SetImmutable(locked, false);
    EXPECT_TRUE(Bytes(locked) == before) << "the file changed";
}

// The track a WAV's INFO block holds, as its "IPRT" chunk's text; empty when there is none.
std::string InfoTrack(const std::string& bytes) {
    const size_t at = bytes.find("IPRT");
    if (at == std::string::npos || at + 8 > bytes.size()) {
        return {};
    }
    const auto size = static_cast<size_t>(static_cast<unsigned char>(bytes[at + 4]));
    return std::string(bytes.c_str() + at + 8, std::min(size, bytes.size() - at - 8)).c_str();
}

// Other programs read a WAV's track from its INFO block: it holds the track as a number, and a text that is
// none is refused instead of taking the block's track away.
TEST(TaglibTaggerTest, AWavKeepsItsTrackWhereOtherProgramsReadIt) {
    const std::string native = CopyOf(kWav, "info.wav");
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    ASSERT_EQ(taggers.SetField(kTagTrack, u"07/12", 5), 0);
    EXPECT_EQ(InfoTrack(Bytes(native)), "7");
    const std::string before = Bytes(native);
    const std::u16string text = u"B-side";
    const TagFieldText fields[] = {{kTagTitle, 4, u"Song"},
                                   {kTagTrack, static_cast<uint32_t>(text.size()), text.data()}};
    uint32_t refused = 0;
    EXPECT_LT(taggers.SetFields(fields, 2, refused), 0);
    EXPECT_EQ(refused, 1u) << "the track";
    taggers.Close();
    EXPECT_TRUE(Bytes(native) == before) << "the file changed";
    EXPECT_EQ(InfoTrack(Bytes(native)), "7");
}

// A file tagged with a track, so a write has a field besides the written one to keep.
std::string TaggedCopy(const MediaRecipe& recipe, const std::string& name) {
    const std::string native = CopyOf(recipe, name);
    CTaggers taggers;
    EXPECT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    const TagFieldText fields[] = {{kTagTrack, 3, u"3/9"}, {kTagYear, 4, u"1998"}};
    uint32_t refused = 0;
    EXPECT_EQ(taggers.SetFields(fields, 2, refused), 0);
    taggers.Close();
    return native;
}

// The atom of `name` whose size field is at the returned offset, the last one after `after`.
size_t AtomSizeAt(const std::string& bytes, const std::string& name, const std::string& after) {
    const size_t from = bytes.find(after);
    const size_t at = from == std::string::npos ? std::string::npos : bytes.rfind(name);
    return at == std::string::npos || at < from + 4 ? std::string::npos : at - 4;
}

// An M4A whose padding atom claims far more bytes than the file holds: the library then grows the copy
// without end. Tried under a file-size limit, as a small file system would give: the write ends at once,
// says the tags are damaged, and leaves the file as it was with nothing beside it.
TEST(TaglibTaggerTest, ADamagedM4aInASmallSpaceEndsAtOnceAndIsLeftAsItWas) {
    const std::string native = TaggedCopy(kM4a, "runaway.m4a");
    std::string damaged = Bytes(native);
    const size_t size = AtomSizeAt(damaged, "free", "ilst");
    ASSERT_NE(size, std::string::npos) << "no padding after the tags";
    damaged[size] = '\x3A';
    ASSERT_EQ(kes::ReplaceFileAtomically(native, damaged), 0);
    const std::u16string path = kes::Utf8ToUtf16(native);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write that never ends is stopped by the alarm and shows as a signal.
        ::alarm(60);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4 << 20, 4 << 20};
        CTaggers taggers;
        const bool opened = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && taggers.Open(path.c_str()) == 0;
        const TagFieldText fields[] = {{kTagYear, 4, u"1999"}, {kTagTrack, 5, u"07/12"}};
        uint32_t refused = 0;
        const HResult hr = opened ? taggers.SetFields(fields, 2, refused) : S_OK;
        ::_exit(!opened ? 2 : hr == KES_E_TAGS_DAMAGED ? 0 : hr < 0 ? 3 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the write did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as saved, 2: no setup, 3: another reason";
    EXPECT_TRUE(Bytes(native) == damaged) << "the file changed";
    ExpectNoCopyBeside(native);
}

// Files that carry fields beyond the seven the program edits: a cover, album artist, disc, composer and a
// field of their own.
std::vector<std::string> RichArgs(std::vector<std::string> codec) {
    codec.insert(codec.begin(),
                 {"-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata",
                  "album_artist=Albumartist Kept", "-metadata", "disc=4/11", "-metadata",
                  "composer=Composer Kept", "-metadata", "MOOD=Mood Kept", "-metadata", "track=3/9"});
    return codec;
}
const MediaRecipe kRichMp3{"rich.mp3", RichArgs({"-c:a", "libmp3lame", "-b:a", "32k"}), 1, 1, {"-i", kCover}};
const MediaRecipe kRichMp3v3{"rich-v3.mp3",
                             RichArgs({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3"}),
                             1,
                             1,
                             {"-i", kCover}};
const MediaRecipe kRichFlac{"rich.flac", RichArgs({"-c:a", "flac"}), 1, 1, {"-i", kCover}};
const MediaRecipe kRichM4a{"rich.m4a", RichArgs({"-c:a", "aac", "-b:a", "32k"}), 1, 1, {"-i", kCover}};

bool Holds(const std::string& bytes, const std::string& value) {
    return bytes.find(value) != std::string::npos;
}

// A frame flagged "discard when the tag is altered" (the first flags byte: 0x40 in version 2.4, 0x80 in 2.3)
// stays through a write: the library reads it, so it is no frame the flag was meant for. Each frame is
// flagged in a copy of its own; the write is done and the frame still holds its value.
TEST(TaglibTaggerTest, FramesMarkedToBeDroppedOnAChangeAreKept) {
    struct Case {
        const MediaRecipe* recipe;
        char version;
        char flag;
    };
    const std::string picture = Bytes(CoverPicture());
    const std::pair<const char*, std::string> frames[] = {
        {"APIC", picture},
        {"TXXX", "Mood Kept"},
        {"TPE2", "Albumartist Kept"},
        {"TPOS", "4/11"},
        // Fields the program edits, which an older check refused to lose: kept now, and the write done.
        {"TRCK", "3/9"},
        {"TPE1", kArtist}};
    for (const Case& c : {Case{&kRichMp3, 4, 0x40}, Case{&kRichMp3v3, 3, '\x80'}}) {
        for (const auto& [frame, value] : frames) {
            SCOPED_TRACE(std::string(c.recipe->name) + " " + frame);
            const std::string native = CopyOf(*c.recipe, std::string("flagged-") + c.recipe->name);
            std::string flagged = Bytes(native);
            ASSERT_EQ(flagged.compare(0, 4, std::string("ID3") + c.version), 0);
            const size_t at = flagged.find(frame);
            ASSERT_NE(at, std::string::npos);
            ASSERT_TRUE(Holds(flagged, value));
            flagged[at + 8] = c.flag;
            ASSERT_EQ(kes::ReplaceFileAtomically(native, flagged), 0);
            ASSERT_NO_FATAL_FAILURE(WriteSongTitle(native));
            const std::string after = Bytes(native);
            EXPECT_EQ(after[3], c.version) << "the tag's version";
            EXPECT_TRUE(Holds(after, frame) && Holds(after, value)) << "the frame went";
            ExpectNoCopyBeside(native);
        }
    }
}

// An ID3v2.3 tag stays version 2.3, and its date with the day (a year frame and a day frame) stays whole
// through a write of another field; a new year leaves no day of the old date behind.
TEST(TaglibTaggerTest, AnId3v23DateKeepsItsDay) {
    const MediaRecipe dated{
        "dated-v3.mp3",
        {"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-metadata", "date=2001-02-03"},
        1,
        1};
    const std::string native = CopyOf(dated, "day-v3.mp3");
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
    ASSERT_EQ(Get(taggers, kTagYear), u"2001-02-03");
    ASSERT_EQ(taggers.SetField(kTagTitle, u"Song", 4), 0);
    EXPECT_EQ(Get(taggers, kTagYear), u"2001-02-03");
    std::string bytes = Bytes(native);
    EXPECT_EQ(bytes[3], '\x03') << "the tag's version";
    const size_t day = bytes.find("TDAT");
    EXPECT_TRUE(day != std::string::npos && bytes.find("TDAT", day + 1) == std::string::npos)
        << "one day frame";
    ASSERT_EQ(taggers.SetField(kTagYear, u"1999", 4), 0);
    EXPECT_EQ(Get(taggers, kTagYear), u"1999");
    taggers.Close();
    bytes = Bytes(native);
    EXPECT_EQ(bytes.find("TDAT"), std::string::npos) << "the old day stayed";
    ExpectNoCopyBeside(native);
}

// Tags damaged so that the library reads them only in part (a frame's size changed, so it stops there; a
// comment longer than its block; an atom that runs into the next): a write would drop what it did not read.
// It is refused with the reason and the file stays as it was.
TEST(TaglibTaggerTest, TagsTheLibraryReadsOnlyInPartAreLeftAsTheyWere) {
    struct Case {
        const MediaRecipe* recipe;
        const char* marker; // the size field is beside it
        int sizeAt;         // from the marker
        int change;
    };
    const Case cases[] = {
        {&kRichMp3, "TALB", 7, 1},             // ID3v2.4: the library reads title, artist and album only
        {&kRichMp3, "TPE1", 6, 1},             // the frame's size grows by 128
        {&kRichMp3v3, "TPE2", 7, -1},          // ID3v2.3
        {&kRichFlac, "album_artist=", -4, 40}, // a Vorbis comment longer than its block
        {&kRichM4a, "aART", -1, 3},            // an item that runs into the next one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recipe->name) + " " + c.marker);
        const std::string native = CopyOf(*c.recipe, std::string("part-") + c.recipe->name);
        std::string damaged = Bytes(native);
        size_t at = damaged.find(c.marker);
        if (at == std::string::npos) {
            std::string upper = c.marker;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](char ch) { return std::toupper(ch); });
            upper.erase(std::remove(upper.begin(), upper.end(), '_'), upper.end());
            at = damaged.find(upper);
        }
        ASSERT_NE(at, std::string::npos);
        damaged[at + c.sizeAt] = static_cast<char>(damaged[at + c.sizeAt] + c.change);
        ASSERT_EQ(kes::ReplaceFileAtomically(native, damaged), 0);
        CTaggers taggers;
        ASSERT_EQ(taggers.Open(kes::Utf8ToUtf16(native).c_str()), 0);
        uint32_t refused = 0;
        const TagFieldText title[] = {{kTagTitle, 4, u"Song"}};
        EXPECT_EQ(taggers.SetFields(title, 1, refused), KES_E_TAGS_DAMAGED);
        EXPECT_EQ(refused, 1u) << "the file as a whole";
        taggers.Close();
        EXPECT_TRUE(Bytes(native) == damaged) << "the file changed";
        ExpectNoCopyBeside(native);
    }
    EXPECT_NE(ReadLog().find("are damaged ("), std::string::npos) << "the log names what is damaged";
}

// Some programs add an ID3v1 block to every file, M4A too: the bytes after the last atom stay as they are
// and the write goes on.
TEST(TaglibTaggerTest, AnM4aWithAnId3v1BlockAfterItsAtomsIsWritten) {
    const std::string native = CopyOf(kM4a, "id3v1.m4a");
    std::string block = "TAG" + std::string("Old title");
    block.resize(128, '\0');
    ASSERT_EQ(kes::ReplaceFileAtomically(native, Bytes(native) + block), 0);
    ASSERT_NO_FATAL_FAILURE(WriteSongTitle(native));
    const std::string after = Bytes(native);
    EXPECT_EQ(after.substr(after.size() - 128), block) << "the block after the atoms";
    ExpectNoCopyBeside(native);
}

} // namespace
