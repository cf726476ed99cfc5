// A move onto another file system removes the source only while its name still holds the very file that
// was copied, unchanged. The copy is held at a chosen moment through its progress calls, so what another
// program does meanwhile happens there and nowhere else.
#include "platform/FileMove.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A folder on /dev/shm, removed with the object; empty when /dev/shm is no other file system than `near`.
class OtherFileSystem {
public:
    explicit OtherFileSystem(const std::string& near) {
        struct stat here {};
        struct stat shm {};
        char pattern[] = "/dev/shm/kes-filemove-XXXXXX";
        if (::stat(near.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
            ::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
        }
    }
    ~OtherFileSystem() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(FileMoveTest, AcrossFileSystemsTheSourceGoesOnlyWhileItsNameHoldsTheFileCopied) {
    TempFolder local;
    OtherFileSystem other(local.Path());
    if (other.Path().empty()) {
        GTEST_SKIP() << "/dev/shm is no other file system than " << local.Path()
                     << " here (or cannot be written): a move across file systems cannot be tried";
    }
    const std::string old(300000, 'o');
    struct Case {
        const char* name;
        // What another program does to the source while the copy is held after its first piece.
        std::function<void(const std::string& source)> meanwhile;
        int result;
        // What is at the source's name afterwards (none: nothing), and whether the target holds the file
        // as it was (else there is none).
        const char* atSource;
        bool targetHoldsOld;
    };
    const std::string saved(300000, 's');
    const Case cases[] = {
        {"nothing happens", [](const std::string&) {}, 0, nullptr, true},
        {"another file saved under the name, renamed over it",
         [&](const std::string& source) {
             Write(source + ".tmp", saved);
             ASSERT_EQ(::rename((source + ".tmp").c_str(), source.c_str()), 0);
         },
         kes::kMoveLeftBoth, "saved", true},
        {"written through its own inode, size and write time put back",
         [&](const std::string& source) {
             struct stat before {};
             ASSERT_EQ(::stat(source.c_str(), &before), 0);
             {
                 std::fstream out(source, std::ios::binary | std::ios::in | std::ios::out);
                 out << saved;
             }
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
         },
         kes::kMoveWrittenDuringCopy, "saved", false},
        {"the name taken away by another program",
         [](const std::string& source) { ASSERT_EQ(::unlink(source.c_str()), 0); }, 0, nullptr, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = local.Path() + "/song" + std::to_string(n) + ".mp3";
        const std::string target = other.Path() + "/song" + std::to_string(n++) + ".mp3";
        Write(source, old);
        int calls = 0;
        const int result = MoveFileNoReplace(source, target, [&](uint64_t copied) {
            // Held after the first piece, with most of the file still to copy.
            if (calls++ == 0) {
                EXPECT_LT(copied, old.size());
                c.meanwhile(source);
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_GT(calls, 1);
        if (c.atSource == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(source));
        } else {
            EXPECT_TRUE(Read(source) == (std::string(c.atSource) == "saved" ? saved : old));
        }
        // A copy of a file written to meanwhile, which is still at its name, is no faithful copy of
        // anything: it does not stay.
        if (c.targetHoldsOld) {
            EXPECT_TRUE(Read(target) == old);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

} // namespace
