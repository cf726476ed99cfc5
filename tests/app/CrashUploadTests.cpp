/*
 * Tests building and sending crash reports. Fixed system facts, a fixed file time and a patterned
 * dump make BuildCrashUploadBody's output comparable byte for byte with a golden file. The
 * boundary and dump file name are checked as functions of that time, and the address helpers add
 * the upload path and pull out the host. UploadCrashReport runs against a loopback HTTP server
 * that records each request and answers with a settable status. This checks the request head and
 * body, how a server error maps, the size limits applied before sending, and the result when
 * nothing listens.
 */
#include "app/crash/CrashReporter.h"
#include "app/crash/CrashUpload.h"
#include "support/LoopbackHttpServer.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// Any fixed value works; it keeps the boundary, names and golden body repeatable.
constexpr uint64_t kFixedFileTime = 0x01D1F00D12345678ull;

uint64_t FixedClock() {
    return kFixedFileTime;
}

// Every field is fixed so the info block, and with it the body, never depends on the machine.
SystemFacts FixedFacts() {
    SystemFacts facts;
    facts.pageSize = 4096;
    facts.processors = 8;
    facts.processorLevel = 6;
    facts.processorRevision = 0x9E0A;
    facts.osMajor = 6;
    facts.osMinor = 1;
    facts.osBuild = 44;
    facts.osText = "Linux 6.1.44 x86_64";
    return facts;
}

std::vector<uint8_t> PatternDump(size_t size) {
    std::vector<uint8_t> dump(size);
    // Byte i holds i*7 modulo 256, giving varied content that is easy to rebuild.
    for (size_t i = 0; i < size; ++i) {
        dump[i] = static_cast<uint8_t>(i * 7);
    }
    return dump;
}

// A missing golden file reads as an empty string, which the test rejects before comparing.
std::string ReadGolden(const char* name) {
    std::ifstream file(std::string(KES_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream data;
    data << file.rdbuf();
    return data.str();
}

// An unlinked temporary file holding `bytes`, as the reporter keeps its dump open.
class DumpFile {
public:
    explicit DumpFile(const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        // dup gives a descriptor that outlives fclose, so the temporary file stays readable until
        // the destructor closes it.
        m_fd = ::dup(fileno(file));
        std::fclose(file);
    }
    ~DumpFile() { ::close(m_fd); }
    // Copying is deleted so two objects never close the same descriptor.
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

TEST(CrashUploadBodyTest, MatchesTheGoldenBytes) {
    const std::string body =
        BuildCrashUploadBody(BuildInfoBlock(FixedFacts()), PatternDump(1100), kFixedFileTime);
    const std::string golden = ReadGolden("crash_upload_body.bin");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(body, golden);
    EXPECT_EQ(BuildInfoBlock(FixedFacts()).size(), kInfoBlockSize);
}

TEST(CrashUploadBodyTest, BoundaryAndNamesFollowTheFileTime) {
    // The suffix joins the high and low 32 bits in unpadded uppercase hex. 0x0000000100000002
    // gives "1" and "2", so "12"; kFixedFileTime gives "1D1F00D" and "12345678".
    EXPECT_EQ(CrashUploadBoundary(kFixedFileTime), "79FFA09974894bd3BD314E6E41E372C2_1D1F00D12345678");
    EXPECT_EQ(CrashUploadBoundary(0x0000000100000002ull), "79FFA09974894bd3BD314E6E41E372C2_12");
    EXPECT_EQ(CrashUploadContentType(kFixedFileTime),
              "Content-type: multipart/form-data, boundary=79FFA09974894bd3BD314E6E41E372C2_1D1F00D12345678");
    // The dump name, by contrast, pads the whole value to 16 digits.
    EXPECT_EQ(CrashDumpFileName(kFixedFileTime), "crash_01D1F00D12345678.dmp");
    EXPECT_EQ(CrashDumpFileName(0x0000000100000002ull), "crash_0000000100000002.dmp");
}

TEST(CrashUploadAddressTest, UploadUrlAndHost) {
    EXPECT_EQ(CrashUploadUrl("https://example.org/"), "https://example.org/crashes/upload");
    // "/crashes/upload" is appended; a base that already ends in '/' gets no second one.
    EXPECT_EQ(CrashUploadUrl("http://example.org:8080/base"), "http://example.org:8080/base/crashes/upload");
    EXPECT_EQ(HostOfAddress("https://www.example.org/path"), "www.example.org");
    // The scheme, port and path are dropped; a bare host comes back as it was given.
    EXPECT_EQ(HostOfAddress("http://127.0.0.1:81/"), "127.0.0.1");
    EXPECT_EQ(HostOfAddress("example.org"), "example.org");
    EXPECT_EQ(kDefaultCrashServer.substr(0, 8), u"https://");
}

TEST(CrashUploadTest, PostsTheBodyAndMapsTheAnswer) {
    LoopbackHttpServer server;
    const std::vector<uint8_t> dump = PatternDump(4000);
    DumpFile file(dump);

    // The first answer maps to S_OK. After SetStatus(500) the same upload gives E_CRASH_SERVER,
    // and both requests are recorded.
    EXPECT_EQ(UploadCrashReport(file.Fd(), server.BaseAddress(), FixedClock, FixedFacts()), S_OK);
    server.SetStatus(500);
    EXPECT_EQ(UploadCrashReport(file.Fd(), server.BaseAddress(), FixedClock, FixedFacts()), E_CRASH_SERVER);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& head = requests[0].head;
    // rfind starting at position 0 is a prefix test.
    EXPECT_EQ(head.rfind("POST /crashes/upload HTTP/1.0\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Kestrovane\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nAccept: text/*\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\n" + CrashUploadContentType(kFixedFileTime) + "\r\n"), std::string::npos);
    // The posted body must match BuildCrashUploadBody for the same facts, dump and time.
    EXPECT_EQ(requests[0].body, BuildCrashUploadBody(BuildInfoBlock(FixedFacts()), dump, kFixedFileTime));
}

TEST(CrashUploadTest, RefusesWhatCannotBeSent) {
    struct Case {
        const char* what;
        size_t size;
        HResult expected;
    };
    LoopbackHttpServer server;
    // Sizes from 1024 to 1048576 bytes inclusive are accepted; one byte outside either end is
    // refused.
    const Case cases[] = {
        {"smallest", 1024, S_OK},
        {"largest", 1024 * 1024, S_OK},
        {"too small", 1023, E_CRASH_DUMP_SIZE},
        {"too big", 1024 * 1024 + 1, E_CRASH_DUMP_SIZE},
    };
    for (const Case& c : cases) {
        DumpFile file(PatternDump(c.size));
        EXPECT_EQ(UploadCrashReport(file.Fd(), server.BaseAddress(), FixedClock, FixedFacts()), c.expected)
            << c.what;
    }
    // Only the two accepted sizes reached the server; refused dumps are rejected before any
    // request.
    EXPECT_EQ(server.Requests().size(), 2u) << "refused dumps are not sent";
    // A descriptor of -1 is reported as a dump file failure rather than a size failure.
    EXPECT_EQ(UploadCrashReport(-1, server.BaseAddress(), FixedClock, FixedFacts()), E_CRASH_DUMP_FILE);
}

TEST(CrashUploadTest, NoServerIsAConnectionFailure) {
    std::string address;
    {
        // The server is destroyed at the end of this block, so its address no longer accepts
        // connections.
        LoopbackHttpServer gone;
        address = gone.BaseAddress();
    }
    DumpFile file(PatternDump(2048));
    EXPECT_EQ(UploadCrashReport(file.Fd(), address, FixedClock, FixedFacts()), E_CRASH_CONNECT);
}

} // namespace
