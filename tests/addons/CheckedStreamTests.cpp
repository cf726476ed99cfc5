/*
 * Checks that CCheckedStream refuses any operation that would make a file larger than its set
 * limit. After a refusal, every later call throws StreamRefused and the file on disk stays the
 * same size.
 */
#include "addons/taglib-tagger/CheckedStream.h"
#include "tests/addons/AddonEnvironment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// -1 when the file cannot be stat'ed.
long SizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// The tag copy's stream refuses to grow the file past its limit, and once it refused, every further call
// ends the caller's save instead of letting it go on writing around the refusal.
TEST(CheckedStreamTest, AWritePastTheLimitIsRefusedAndEndsTheSave) {
    struct Case {
        const char* name;
        void (*write)(CCheckedStream&);
    };
    const TagLib::ByteVector block(64, 'x');
    // A static copy, because the lambdas below capture nothing and must convert to plain function
    // pointers.
    static const TagLib::ByteVector kBlock(64, 'x');
    // Each case breaks the limit of 150 from a 100-byte file: 100 + 64, 100 + 64, 100 - 1 + 64,
    // and 200.
    const Case cases[] = {
        {"a block written at the end",
         [](CCheckedStream& s) { s.seek(0, TagLib::IOStream::End), s.writeBlock(kBlock); }},
        {"a block inserted at the start", [](CCheckedStream& s) { s.insert(kBlock, 0, 0); }},
        {"a block inserted over a smaller one", [](CCheckedStream& s) { s.insert(kBlock, 10, 1); }},
        {"the file made longer", [](CCheckedStream& s) { s.truncate(200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = addontest::TempPath("limited-stream.bin");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, std::string(100, 'a').data(), 100), 100);
        CCheckedStream stream(fd, path);
        stream.SetLimit(150);
        EXPECT_THROW(c.write(stream), StreamRefused);
        EXPECT_TRUE(stream.OverLimit());
        EXPECT_EQ(stream.Error(), EFBIG);
        EXPECT_EQ(SizeOf(path), 100) << "the file grew";
        EXPECT_THROW(stream.readBlock(10), StreamRefused);
        EXPECT_THROW(stream.writeBlock(block), StreamRefused);
    }
    // Within the limit all goes through.
    const std::string path = addontest::TempPath("limited-stream.bin");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    CCheckedStream stream(fd, path);
    stream.SetLimit(150);
    stream.insert(block, 0, 0);
    // The file holds 64 bytes, so replacing 64 bytes from offset 10 takes only the 54 there and
    // leaves 10 + 64 = 74, which stays under the limit.
    stream.insert(block, 10, 64);
    EXPECT_EQ(stream.Error(), 0);
    EXPECT_FALSE(stream.OverLimit());
    EXPECT_EQ(SizeOf(path), 74);
}

} // namespace
