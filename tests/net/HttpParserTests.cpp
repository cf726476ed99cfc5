/*
 * Drives CHttpParser over request and answer heads held in chunk chains. A table of cases gives
 * the expected result, the flags set and the site of the single log entry each refusal writes, and
 * every case runs both in one chunk and split into 5-byte chunks. Other tests feed bytes one at a
 * time, either parsing afresh, counting body bytes with ContinueBody, or resuming with Resume, and
 * check the head size cap, a body growing into a new chunk and random input. ParserEntries keeps
 * only log entries written under CHttpParser::Parse, so other components' entries do not count.
 */
#include "net/HttpParser.h"
#include "tests/net/support/NetTestSupport.h"

#include <random>

namespace {

constexpr uint32_t kReq = CHttpParser::kRequest;
constexpr uint32_t kCT = CHttpParser::kContentType;
constexpr uint32_t kCL = CHttpParser::kContentLength;
constexpr uint32_t kUA = CHttpParser::kUserAgent;
constexpr uint32_t kSrv = CHttpParser::kServer;
constexpr uint32_t kClose = CHttpParser::kClose;

const std::string kRequestHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1:9699\r\n";
const std::string kType = "Content-Type: application/octet-stream\r\n";
const std::string kAgent = "User-Agent: Kestrovane/1.5.2.970\r\n";
const std::string kServer = "Server: KesServer/2.0\r\n";

// Builds a request from the fixed request line and Host header, the given headers, the blank line
// and the body.
std::string Request(const std::string& headers, const std::string& body = "body") {
    return kRequestHead + headers + "\r\n" + body;
}

std::string Answer(const std::string& status, const std::string& headers, const std::string& body = "body") {
    return status + "\r\n" + headers + "\r\n" + body;
}

class HttpParserTest : public NetTest {
protected:
    // The entries the last parse wrote under the parser's name.
    std::vector<std::string> ParserEntries() {
        std::vector<std::string> entries;
        for (std::string& e : LogEntries()) {
            // rfind at position 0 only matches the name as a prefix.
            if (e.rfind("CHttpParser::Parse:", 0) == 0) {
                entries.push_back(e);
            }
        }
        return entries;
    }
};

TEST_F(HttpParserTest, HeadsGiveResultSiteAndFlags) {
    const std::string cl4 = "Content-Length: 4\r\n";
    const struct {
        std::string text;
        HResult result;
        // The site is the number in the expected log entry; its bracket holds the result code, as
        // built below.
        int site; // 0: no entry
        uint32_t flags;
    } cases[] = {
        // Complete exchanges.
        {Request(kType + cl4 + kAgent), S_OK, 0, kReq | kCT | kCL | kUA},
        {Request(
             "CONTENT-TYPE: application/octet-stream\r\ncontent-length: 4\r\nuser-AGENT: KesServer/x\r\n"),
         S_OK, 0, kReq | kCT | kCL | kUA},
        {Request(kType + cl4 + "User-Agent: Kestrovane/\r\n  1.5\r\n"), S_OK, 0, kReq | kCT | kCL | kUA},
        {Request(kType + cl4 + kAgent + "Connection: CLOSE\r\n"), S_OK, 0, kReq | kCT | kCL | kUA | kClose},
        {Request(kType + cl4 + kAgent + "Connection: keep-alive, close\r\n"), S_OK, 0,
         kReq | kCT | kCL | kUA},
        {Request(kType + "Content-Length:\t 4xyz\r\n" + kAgent + "X-Other: 1\r\n"), S_OK, 0,
         kReq | kCT | kCL | kUA},
        {Answer("HTTP/1.1 200 OK", kType + cl4 + kServer), S_OK, 0, kCT | kCL | kSrv},
        {Answer("HTTP/1.0 200 Whatever", kType + cl4 + kServer + "Connection: close\r\n"), S_OK, 0,
         kCT | kCL | kSrv | kClose},
        // Not complete yet.
        {"", E_HTTP_HEAD_INCOMPLETE, 0, 0},
        {"POS", E_HTTP_HEAD_INCOMPLETE, 0, 0},
        {kRequestHead + kType, E_HTTP_HEAD_INCOMPLETE, 0, kReq}, // a folded line may follow
        {kRequestHead + kType + "\r", E_HTTP_HEAD_INCOMPLETE, 0, kReq | kCT},
        {Request(kType + cl4 + kAgent, ""), E_HTTP_BODY_INCOMPLETE, 0, kReq | kCT | kCL | kUA},
        {Request(kType + cl4 + kAgent, "bod"), E_HTTP_BODY_INCOMPLETE, 0, kReq | kCT | kCL | kUA},
        // Status lines.
        {Answer("HTTP/1.1 406 Not Acceptable", ""), E_HTTP_VERSION_REFUSED, 0, 0},
        {Answer("HTTP/1.1 200", kType), E_HTTP_STATUS, 273, 0},
        {Answer("HTTP/2.0 200 OK", kType), E_HTTP_STATUS, 273, 0},
        {Answer("HTTP/1.1 2x0 OK", kType), E_HTTP_STATUS, 273, 0},
        // A refusal is well formed: the reader of the answer tells it, with its status.
        {Answer("HTTP/1.1 403 Forbidden", kType), E_HTTP_STATUS, 0, 0},
        {Answer("HTTP/1.1 404 Not Found", kType), E_HTTP_STATUS, 0, 0},
        {Answer("HTTP/1.0 500 Internal Server Error", kType), E_HTTP_STATUS, 0, 0},
        {Answer("HTTP/1.1 200 " + std::string(87, 'O'), kType), E_HTTP_STATUS, 269, 0},
        {"HTTP/1.1 200 OK\rX", E_HTTP_MALFORMED, 285, 0},
        // Headers.
        {Request(kType + cl4), E_HTTP_MALFORMED, 400, kReq | kCT | kCL},
        {Answer("HTTP/1.1 200 OK", kType + cl4 + "User-Agent: Kestrovane/1\r\n"), E_HTTP_MALFORMED, 352,
         kCT | kCL},
        {Request(kType + cl4 + kServer), E_HTTP_MALFORMED, 367, kReq | kCT | kCL},
        {Request(kType + cl4 + kAgent + kAgent), E_HTTP_MALFORMED, 354, kReq | kCT | kCL | kUA},
        {Answer("HTTP/1.1 200 OK", kServer + kServer), E_HTTP_MALFORMED, 369, kSrv},
        {Request(kType + cl4 + "User-Agent: Mozilla/5.0\r\n"), E_HTTP_AGENT, 0, kReq | kCT | kCL},
        {Request("User-Agent: Kestrovane/" + std::string(39, '1') + "\r\n"), E_HTTP_AGENT, 0, kReq},
        {Request(kType + kType), E_HTTP_MALFORMED, 0, kReq | kCT},
        {Request("Content-Type: application/octet-stream \r\n"), E_HTTP_MALFORMED, 0, kReq},
        {Request("Content-Type: text/plain\r\n"), E_HTTP_MALFORMED, 0, kReq},
        {Request(cl4 + cl4), E_HTTP_MALFORMED, 341, kReq | kCL},
        {Request("Content-Length: " + std::string(50, '1') + "\r\n"), E_HTTP_MALFORMED, 344, kReq},
        {Request("Connection: close\r\nConnection: close\r\n"), E_HTTP_MALFORMED, 382, kReq | kClose},
        {Request(kType + "Content-Length: 0\r\n" + kAgent, ""), E_HTTP_MALFORMED, 401,
         kReq | kCT | kCL | kUA},
        {Request(kType + "Content-Length: -4\r\n" + kAgent, ""), E_HTTP_MALFORMED, 401,
         kReq | kCT | kCL | kUA},
        {Request(kType + "Content-Length: 1048577\r\n" + kAgent, ""), E_HTTP_MALFORMED, 402,
         kReq | kCT | kCL | kUA},
        {Request(kType + "Content-Length: 99999999999999999999\r\n" + kAgent, ""), E_HTTP_MALFORMED, 402,
         kReq | kCT | kCL | kUA},
        {Request(kType + "Content-Length: -99999999999999999999\r\n" + kAgent, ""), E_HTTP_MALFORMED, 401,
         kReq | kCT | kCL | kUA},
        {kRequestHead + "Bad header line\r\n\r\n", E_HTTP_MALFORMED, 299, kReq},
        {kRequestHead + "\rX", E_HTTP_MALFORMED, 298, kReq},
        {kRequestHead + "Host: x\rX", E_HTTP_MALFORMED, 324, kReq},
        // Two messages back to back: bytes after the body are never taken.
        {Request(kType + cl4 + kAgent, "bodyPOST / HTTP/1.1"), E_HTTP_MALFORMED, 407, kReq | kCT | kCL | kUA},
    };
    // 4088 keeps short texts in one chunk; 5 splits names, values and line ends across chunks.
    for (const size_t chunkSize : {size_t{4088}, size_t{5}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + " / chunks of " + std::to_string(chunkSize));
            ChunkChain chain =
                c.text.empty() ? MakeChain(m_pool, {""}) : MakeSplitChain(m_pool, c.text, chunkSize);
            CHttpParser parser;
            EXPECT_EQ(parser.Parse(chain.begin()), c.result);
            EXPECT_EQ(parser.flags, c.flags);
            const std::vector<std::string> entries = ParserEntries();
            if (c.site == 0) {
                EXPECT_TRUE(entries.empty());
            } else {
                EXPECT_EQ(entries, std::vector<std::string>{"CHttpParser::Parse:" + std::to_string(c.site) +
                                                            " failed [" + std::to_string(c.result) + "]"});
            }
            // Closing the logger and deleting its folder leaves the next case's ParserEntries with
            // only its own entries.
            CLogger::Close();
            std::filesystem::remove_all(m_folder.Path() + "/logs");
        }
    }

    CHttpParser parser;
    // A default-made iterator is refused as an invalid argument.
    EXPECT_EQ(parser.Parse(ChunkIterator{}), E_INVALIDARG);
    EXPECT_TRUE(Logged("CHttpParser::Parse:251 failed [-2147024809]"));
}

TEST_F(HttpParserTest, BytesArrivingOneByOne) {
    const std::string message = Request(kType + "Content-Length: 10\r\n" + kAgent, "0123456789");
    const size_t headEnd = message.find("\r\n\r\n") + 4;
    ChunkChain chain = MakeChain(m_pool, {message});
    MemChunk* chunk = chain.get();
    // Only the chunk's visible length grows, so each pass sees the first `received` bytes of the
    // same buffer.
    for (size_t received = 0; received <= message.size(); ++received) {
        chunk->setLength(static_cast<uint32_t>(received));
        CHttpParser parser;
        const HResult hr = parser.Parse(chain.begin());
        if (received < headEnd) {
            ASSERT_EQ(hr, E_HTTP_HEAD_INCOMPLETE) << received;
        } else if (received < message.size()) {
            ASSERT_EQ(hr, E_HTTP_BODY_INCOMPLETE) << received;
        } else {
            ASSERT_EQ(hr, S_OK);
            // contentLength holds the parsed value and bodyStart points at the first body byte.
            EXPECT_EQ(parser.contentLength, 10);
            EXPECT_EQ(ChainBytes(parser.bodyStart), "0123456789");
        }
    }
    // Once the head is whole, later bytes need only be counted.
    chunk->setLength(static_cast<uint32_t>(headEnd));
    CHttpParser kept;
    ASSERT_EQ(kept.Parse(chain.begin()), E_HTTP_BODY_INCOMPLETE);
    // ContinueBody keeps the state of the last parse and only checks how many body bytes are now
    // visible.
    for (size_t received = headEnd + 1; received <= message.size(); ++received) {
        chunk->setLength(static_cast<uint32_t>(received));
        EXPECT_EQ(kept.ContinueBody(), received < message.size() ? E_HTTP_BODY_INCOMPLETE : S_OK);
    }
    // Names were lower-cased where they lie.
    EXPECT_NE(ChainBytes(chain.begin()).find("content-type: application/octet-stream"), std::string::npos);
    EXPECT_TRUE(ParserEntries().empty());
}

// A head trickling in is scanned once in all, not again from its start at every arrival.
TEST_F(HttpParserTest, AResumedParseLooksAtEachHeadByteOnce) {
    const std::string folded = "User-Agent: Kestrovane/\r\n 1.5\r\n";
    // The 6000-byte header makes the head longer than one 4088-byte chunk, so the scan must carry
    // over chunk boundaries.
    const std::string padding = "X-Pad: " + std::string(6000, 'p') + "\r\n";
    const std::string message =
        Request(kType + padding + "Content-Length: 10\r\n" + folded + "Connection: close\r\n", "0123456789");
    const size_t headEnd = message.find("\r\n\r\n") + 4;
    for (const size_t chunkSize : {size_t{4088}, size_t{7}}) {
        SCOPED_TRACE(chunkSize);
        // The chain grows as a connection's does: bytes added to the last chunk, a new chunk once it is full.
        ChunkChain chain = MakeSplitChain(m_pool, message, chunkSize);
        std::vector<std::pair<MemChunk*, uint32_t>> full;
        // Records each chunk with its full length, then unlinks it and empties it, so the chain
        // can be regrown byte by byte.
        for (MemChunk* c = chain.get(); c != nullptr;) {
            MemChunk* next = c->next();
            full.emplace_back(c, c->length());
            c->setNext(nullptr);
            c->setLength(0);
            c = next;
        }
        size_t chunk = 0;
        // Adds one byte to the current chunk, first linking and moving to the next chunk once the
        // current one is full; called once per message byte, and never more, since full[chunk + 1]
        // must exist.
        const auto receive = [&] {
            if (full[chunk].first->length() == full[chunk].second) {
                full[chunk].first->setNext(full[chunk + 1].first);
                ++chunk;
            }
            full[chunk].first->setLength(full[chunk].first->length() + 1);
        };
        receive();
        CHttpParser parser;
        HResult hr = parser.Parse(chain.begin());
        for (size_t received = 1; received < message.size(); ++received) {
            ASSERT_EQ(hr, received < headEnd ? E_HTTP_HEAD_INCOMPLETE : E_HTTP_BODY_INCOMPLETE) << received;
            receive();
            // Resume carries on from where the last call stopped instead of starting a fresh
            // parse.
            hr = parser.Resume();
        }
        EXPECT_EQ(hr, S_OK);
        // The byte count the parser took for the head must equal the head's length exactly, with
        // no byte scanned twice.
        EXPECT_EQ(parser.HeadBytesTaken(), headEnd);
        EXPECT_EQ(parser.flags, kReq | kCT | kCL | kUA | kClose);
        EXPECT_EQ(ChainBytes(parser.bodyStart), "0123456789");
    }
    EXPECT_TRUE(ParserEntries().empty());
}

TEST_F(HttpParserTest, HeadsAreCapped) {
    const std::string required = kType + "Content-Length: 4\r\n" + kAgent;
    // fixed counts every byte of the head except the value of the X header: the request line, the
    // required headers, "X: " and the two line ends that close the head.
    const size_t fixed = kRequestHead.size() + required.size() + std::string("X: \r\n\r\n").size();
    const auto headOf = [&](size_t size) {
        // Yields a head of exactly `size` bytes; `size` must be at least `fixed`.
        return kRequestHead + required + "X: " + std::string(size - fixed, 'v') + "\r\n\r\n";
    };
    ChunkChain atCap = MakeSplitChain(m_pool, headOf(CHttpParser::kMaxHeadBytes) + "body", 4088);
    CHttpParser parser;
    EXPECT_EQ(parser.Parse(atCap.begin()), S_OK);

    ChunkChain over = MakeSplitChain(m_pool, headOf(CHttpParser::kMaxHeadBytes + 1) + "body", 4088);
    // The same parser object is used again for each chain.
    EXPECT_EQ(parser.Parse(over.begin()), E_HTTP_MALFORMED);
    // An endless head is refused without waiting for its end.
    ChunkChain endless = MakeSplitChain(m_pool, kRequestHead + std::string(20000, 'h'), 4088);
    EXPECT_EQ(parser.Parse(endless.begin()), E_HTTP_MALFORMED);
    // Both the oversized head and the endless one are refused at the same site.
    EXPECT_EQ(ParserEntries(), std::vector<std::string>(2, "CHttpParser::Parse:261 failed [-2147221503]"));
}

TEST_F(HttpParserTest, BodyGrowingIntoNewChunks) {
    const std::string head = Request(kType + "Content-Length: 5000\r\n" + kAgent, "");
    // The head is 39 + 40 + 22 + 34 + 2 = 137 bytes, so the first chunk holds 4088 - 137 = 3951
    // body bytes.
    ChunkChain chain = MakeChain(m_pool, {head + std::string(MemChunk::kCapacity - head.size(), 'b')});
    CHttpParser parser;
    ASSERT_EQ(parser.Parse(chain.begin()), E_HTTP_BODY_INCOMPLETE);
    MemChunk* more = m_pool.allocate();
    // The second chunk brings the remaining 1049 bytes, so the body is complete at exactly 5000.
    more->setLength(static_cast<uint32_t>(5000 - (MemChunk::kCapacity - head.size())));
    chain.get()->setNext(more);
    EXPECT_EQ(parser.ContinueBody(), S_OK);
    more->setLength(more->length() + 1);
    // One byte beyond the declared length makes the message malformed.
    EXPECT_EQ(parser.ContinueBody(), E_HTTP_MALFORMED);
}

// Random and cut-off input: every parse ends in one of the parser's own results.
TEST_F(HttpParserTest, RandomInputFailsCleanly) {
    const std::string valid = Request(kType + "Content-Length: 4\r\n" + kAgent + "Connection: close\r\n");
    // The alphabet is made from characters found in heads, so random text often gets near valid
    // syntax.
    const std::string alphabet = "HTTP/1. 2046:\r\n\t ContentLgthypUsrAgKesvaoilc-";
    // A fixed seed keeps the 3000 rounds the same on every run.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Rounds cycle through a cut-off valid message, a valid message with three substituted
        // characters, and up to 199 random characters.
        if (round % 3 == 0) {
            text = valid.substr(0, random() % (valid.size() + 1));
        } else if (round % 3 == 1) {
            text = valid;
            for (int flips = 0; flips < 3; ++flips) {
                text[random() % text.size()] = alphabet[random() % alphabet.size()];
            }
        } else {
            text.resize(random() % 200);
            for (char& c : text) {
                c = alphabet[random() % alphabet.size()];
            }
        }
        ChunkChain chain =
            text.empty() ? MakeChain(m_pool, {""}) : MakeSplitChain(m_pool, text, 1 + random() % 9);
        CHttpParser parser;
        const HResult hr = parser.Parse(chain.begin());
        // The range check relies on the parser's error codes lying between E_HTTP_MALFORMED and
        // E_HTTP_VERSION_REFUSED.
        EXPECT_TRUE(hr == S_OK || (hr >= E_HTTP_MALFORMED && hr <= E_HTTP_VERSION_REFUSED)) << text;
    }
}

} // namespace
