/*
 * Tests CNetParser both ways: its builders must produce exact reply bytes and sealed sizes, and
 * its Parse must handle sealed messages from peers and from the servers. The fixture gives
 * FakeParserHost a user list with the node's own identity and one stored peer (id 2000), then
 * seals test bodies either as that peer or as the server before parsing them. The tests check
 * return codes, the flags left on the parser, the logged failure, and what reached the host:
 * queued finds, answers, stored records, work signals and accepted stops. The later cases feed
 * truncated and random input, which must be refused without any effect.
 */
#include "net/NetOut.h"
#include "net/NetParser.h"
#include "tests/net/support/NetTestFolder.h"
#include "tests/net/support/ParserTestSupport.h"

#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// Id of the node's own identity; its own record in the server tests is minted for this id.
constexpr uint32_t kOwnId = 1001;

// Fills the data with a fixed pattern (byte i is i * 7 + 3, truncated), so a stored find can be
// compared byte for byte.
std::vector<uint8_t> FindData(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return data;
}

// Builds a find body: type 11, request id, 16-bit data size, the data, then optional zero bytes
// after it. Passing a size other than kFindDataSize, or trailing bytes, builds the malformed
// variants.
std::vector<uint8_t> FindBody(uint32_t requestId, size_t size = kFindDataSize, size_t trailing = 0) {
    return WireBytes()
        .U8(11)
        .U32(requestId)
        .U16(static_cast<uint16_t>(size))
        .Bytes(FindData(size))
        .Fill(trailing, 0)
        .Get();
}

class NetParserTest : public NetFolderTest {
protected:
    // The user list must be initialised before the identity is given and the public key is read.
    // The peer is minted after that, so it is signed by the same server.
    void SetUp() override {
        NetFolderTest::SetUp();
        ASSERT_EQ(CConfig::SetString("NetServers", u"127.0.0.1"), S_OK);
        ASSERT_EQ(m_host.m_users.Init(), S_OK);
        GiveIdentity(m_host.m_users, m_server, kOwnId);
        m_nodeKey = m_host.m_users.GetPublicKey();
        m_peer = MintPeer(m_server, 2000);
    }

    ChunkPool& Pool() { return m_host.m_pool; }

    // known picks how the peer seals the body: by its id, or by its public key with its record.
    // With no parser given, a local one parses and is destroyed on return, so a test that checks
    // flags afterwards must pass its own parser.
    HResult ParsePeer(const TestPeer& peer, bool known, const std::vector<uint8_t>& body,
                      CNetParser* parser = nullptr) {
        const ChunkChain chain = SealFromPeer(Pool(), peer, m_nodeKey, known, body);
        CNetParser local(m_host);
        return (parser != nullptr ? *parser : local).Parse(chain.begin());
    }

    HResult ParseServer(const std::vector<uint8_t>& body, NetServerExchange exchange,
                        CNetParser** kept = nullptr) {
        const ChunkChain chain = SealFromServer(Pool(), m_server, m_nodeKey, body);
        // The parser is kept in a member, so the pointer handed out through kept stays valid until
        // the next ParseServer call replaces it.
        m_serverParser = std::make_unique<CNetParser>(m_host, exchange);
        if (kept != nullptr) {
            *kept = m_serverParser.get();
        }
        return m_serverParser->Parse(chain.begin());
    }

    FakeParserHost m_host;
    EccPublicKey m_nodeKey{};
    TestPeer m_peer;
    std::unique_ptr<CNetParser> m_serverParser;
};

// --- builders ---

TEST_F(NetParserTest, BuilderGoldenBytes) {
    const std::u16string title = u"Ab";
    const std::u16string artist;
    const std::u16string album = u"\u03A9";
    const std::u16string longest(99, u'x');
    const std::u16string tooLong(100, u'y');
    const std::vector<uint8_t> data = FindData(kFindDataSize);
    struct Case {
        const char* name;
        std::function<HResult(CNetParser&)> build;
        std::vector<uint8_t> expected;
    };
    // Numbers are little-endian. In find, 0x10 0x0E is the size 0x0E10, which is 3600 bytes. An
    // answer holds items made of a tag (1 title, 2 artist, 3 album), a length in bytes and UTF-16
    // text. So "Ab" is 4 bytes, the empty artist 0, and the omega 2.
    const std::vector<Case> cases = {
        {"register", [](CNetParser& p) { return p.BuildRegister(); }, {1, 2, 0, 1, 0, 5, 0, 1, 0}},
        {"login", [](CNetParser& p) { return p.BuildLogin(); }, {5, 2, 0, 1, 0, 5, 0, 1, 0}},
        {"blank", [](CNetParser& p) { return p.BuildBlank(); }, {21, 0, 0, 0, 0}},
        {"stop", [](CNetParser& p) { return p.BuildStop(); }, {22}},
        {"find", [&](CNetParser& p) { return p.BuildFind(0x11223344, data.data(), data.size()); },
         WireBytes().U8(11).Bytes({0x44, 0x33, 0x22, 0x11}).Bytes({0x10, 0x0E}).Bytes(data).Get()},
        {"answer",
         [&](CNetParser& p) { return p.BuildAnswer(2000, 0x0A0B0C0D, &title, &artist, &album); },
         {12, 0x0D, 0x0C, 0x0B, 0x0A, 1, 4, 'A', 0, 'b', 0, 2, 0, 3, 2, 0xA9, 0x03}},
        {"answer of 99 characters",
         [&](CNetParser& p) { return p.BuildAnswer(2000, 1, &longest, &artist, &album); },
         WireBytes().U8(12).U32(1).U8(1).U8(198).Text(longest).U8(2).U8(0).U8(3).U8(2).Text(album).Get()},
        {"a title of 100 characters is left out",
         [&](CNetParser& p) { return p.BuildAnswer(2000, 1, &tooLong, &title, &album); },
         WireBytes().U8(12).U32(1).U8(2).U8(4).Text(title).U8(3).U8(2).Text(album).Get()},
    };
    // Each builder runs on a fresh parser, so no reply from an earlier case can leak into the
    // bytes read back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetParser parser(m_host);
        ASSERT_EQ(c.build(parser), S_OK);
        EXPECT_EQ(ReadChain(parser.GetReply()), c.expected);
    }

    CNetParser parser(m_host);
    // An answer is refused for id 999 or a null text, and no reply is left behind. The reserved-id
    // cases further down refuse 999 as a sender as well.
    EXPECT_EQ(parser.BuildAnswer(999, 1, &title, &artist, &album), E_INVALIDARG);
    EXPECT_EQ(parser.BuildAnswer(2000, 1, &title, nullptr, &album), E_INVALIDARG);
    EXPECT_FALSE(parser.GetReply());
    EXPECT_TRUE(HasLogEntry("CNetParser::BuildAnswer:128 failed [-2147024809]"));
}

// The sizes follow from the head: sealing by id adds 36 bytes, so a 5-byte blank becomes 41 and a
// 3607-byte find becomes 3643. Sealing by key adds 84, so the 9-byte register becomes 93. The find
// to a new peer also carries the node's record and grows to 3807.
TEST_F(NetParserTest, SealedMessageSizes) {
    const std::vector<uint8_t> data = FindData(kFindDataSize);
    UserRecord self;
    ASSERT_EQ(m_host.m_users.GetSelf(self), S_OK);
    const CAESGCM::Key key{};
    // As the node sends them: the servers and known peers get the id, others the public key (and a peer
    // the record as well).
    struct Case {
        const char* name;
        std::function<HResult(CNetParser&)> build;
        bool withId;
        bool withRecord;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {"register", [](CNetParser& p) { return p.BuildRegister(); }, false, false, 93},
        {"login", [](CNetParser& p) { return p.BuildLogin(); }, true, false, 45},
        {"find to a new peer", [&](CNetParser& p) { return p.BuildFind(7, data.data(), data.size()); }, false,
         true, 3807},
        {"find to a known peer", [&](CNetParser& p) { return p.BuildFind(7, data.data(), data.size()); },
         true, false, 3643},
        {"blank", [](CNetParser& p) { return p.BuildBlank(); }, true, false, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetParser parser(m_host);
        ASSERT_EQ(c.build(parser), S_OK);
        CNetOut head(Pool());
        ASSERT_TRUE(c.withId ? head.beginSealed(kOwnId, key) : head.beginSealed(m_nodeKey, key));
        if (c.withRecord) {
            ASSERT_TRUE(WriteUserRecord(head, self));
        }
        // finishAppend puts the builder's reply after the head, so remaining() on the result is
        // the size of the whole sealed message.
        const ChunkChain sealed = head.finishAppend(parser.TakeReply());
        EXPECT_EQ(sealed.begin().remaining(), c.expected);
    }
}

// --- messages from peers ---

TEST_F(NetParserTest, PeerMessages) {
    struct Case {
        const char* name;
        bool known;
        std::vector<uint8_t> body;
        HResult expected;
        const char* entry;
        std::function<void(const FakeParserHost&, const CNetParser&)> check;
    };
    const std::u16string ninetyNine(99, u'n');
    const std::u16string hundred(100, u'h');
    // Every body is sent by peer 2000, and search 77 is registered as asked of 2000. A find's size
    // must be exactly kFindDataSize, with nothing after its data. An answer item of 100 characters
    // (200 bytes) is refused, while 99 characters (198 bytes) pass. A blank carries a 32-bit count
    // followed by that many bytes.
    const std::vector<Case> cases = {
        {"find from a new sender", false, FindBody(1), S_OK, nullptr,
         [](const FakeParserHost& host, const CNetParser& parser) {
             ASSERT_EQ(host.m_finds.size(), 1u);
             EXPECT_EQ(host.m_finds[0].userId, 2000u);
             EXPECT_EQ(host.m_finds[0].requestId, 1u);
             EXPECT_EQ(host.m_finds[0].data, FindData(kFindDataSize));
             EXPECT_EQ(parser.GetFlags(), CNetParser::kFlagFindQueued);
             EXPECT_EQ(parser.GetSenderId(), 2000u);
         }},
        {"find from a known sender", true, FindBody(2), S_OK, nullptr,
         [](const FakeParserHost& host, const CNetParser&) { EXPECT_EQ(host.m_finds.size(), 1u); }},
        {"find of 3599 bytes", true, FindBody(3, 3599), E_UNEXPECTED,
         "CNetParser::Parse:403 failed [-2147418113]", nullptr},
        {"find of 3601 bytes", true, FindBody(4, 3601), E_UNEXPECTED,
         "CNetParser::Parse:403 failed [-2147418113]", nullptr},
        {"find with a byte after its data", true, FindBody(5, kFindDataSize, 1), E_UNEXPECTED,
         "CNetParser::Parse:405 failed [-2147418113]", nullptr},
        {"find cut short", true, WireBytes().U8(11).U32(6).U16(3600).Fill(100, 1).Get(), E_UNEXPECTED,
         "CNetParser::Parse:404 failed [-2147418113]", nullptr},
        {"answer without items", true, WireBytes().U8(12).U32(77).Get(), S_OK, nullptr,
         [](const FakeParserHost& host, const CNetParser&) {
             ASSERT_EQ(host.m_answers.size(), 1u);
             EXPECT_EQ(host.m_answers[0].requestId, 77u);
             EXPECT_EQ(host.m_answers[0].title, u"");
             EXPECT_EQ(host.m_answers[0].artist, u"");
             EXPECT_EQ(host.m_answers[0].album, u"");
         }},
        {"answer with an unknown item", true,
         WireBytes().U8(12).U32(77).U8(4).U8(4).Text(u"zz").U8(2).U8(2).Text(u"A").Get(), S_OK, nullptr,
         [](const FakeParserHost& host, const CNetParser&) {
             ASSERT_EQ(host.m_answers.size(), 1u);
             EXPECT_EQ(host.m_answers[0].artist, u"A");
             EXPECT_EQ(host.m_answers[0].title, u"");
         }},
        {"answer of 99 characters", true, WireBytes().U8(12).U32(77).U8(1).U8(198).Text(ninetyNine).Get(),
         S_OK, nullptr,
         [&](const FakeParserHost& host, const CNetParser&) {
             ASSERT_EQ(host.m_answers.size(), 1u);
             EXPECT_EQ(host.m_answers[0].title, ninetyNine);
         }},
        {"answer of 100 characters", true, WireBytes().U8(12).U32(77).U8(1).U8(200).Text(hundred).Get(),
         E_UNEXPECTED, "CNetParser::Parse:343 failed [-2147418113]",
         [](const FakeParserHost& host, const CNetParser&) { EXPECT_TRUE(host.m_answers.empty()); }},
        {"answer item cut short", true, WireBytes().U8(12).U32(77).U8(3).U8(10).Text(u"ab").Get(),
         E_UNEXPECTED, "CNetParser::Parse:354 failed [-2147418113]", nullptr},
        {"answer without its request id", true, WireBytes().U8(12).U16(1).Get(), E_UNEXPECTED,
         "CNetParser::Parse:332 failed [-2147418113]", nullptr},
        {"blank", true, WireBytes().U8(21).U32(0).Get(), S_OK, nullptr, nullptr},
        {"blank with its three bytes", true, WireBytes().U8(21).U32(3).Fill(3, 0).Get(), S_OK, nullptr,
         nullptr},
        {"blank with a wrong count", true, WireBytes().U8(21).U32(1).Get(), E_UNEXPECTED,
         "CNetParser::Parse:324 failed [-2147418113]", nullptr},
        {"peer record, last byte 6", true,
         WireBytes().U8(10).Record(MintPeer(m_server, 3000).record).U8(6).Get(), E_ACCESSDENIED,
         "CNetParser::Parse:387 failed [-2147024891]",
         [](const FakeParserHost& host, const CNetParser&) {
             EXPECT_EQ(const_cast<FakeParserHost&>(host).m_users.Count(), 2u) << "the record is kept";
         }},
        {"peer record, last byte 5", true,
         WireBytes().U8(10).Record(MintPeer(m_server, 3000).record).U8(5).Get(), E_UNEXPECTED,
         "CNetParser::Parse:418 failed [-2147418113]", nullptr},
        {"unknown type", true, WireBytes().U8(99).Get(), E_UNEXPECTED,
         "CNetParser::Parse:418 failed [-2147418113]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParserHost& host = m_host;
        host.m_finds.clear();
        host.m_answers.clear();
        // Each case starts from the same users: 3000 is removed, because one case stores it, and
        // the sender's record is put back.
        host.m_users.Remove(3000);
        ASSERT_EQ(host.m_users.Update(m_peer.record), S_OK);
        // Every case answers its own search, once.
        host.m_findPeers = std::make_unique<CNetFindPeers>();
        const uint32_t asked[] = {2000};
        ASSERT_EQ(host.m_findPeers->Register(77, asked), S_OK);
        CNetParser parser(host);
        // The logged entry is checked for refused cases. The check runs after it, whatever the
        // result, so refusals can also be checked for leaving the host unchanged.
        EXPECT_EQ(ParsePeer(m_peer, c.known, c.body, &parser), c.expected);
        if (c.entry != nullptr) {
            EXPECT_TRUE(HasLogEntry(c.entry));
        }
        if (c.check) {
            c.check(host, parser);
        }
    }
}

// A request id already seen from this sender is refused whether the sender is treated as new or as
// known. A new id from the same sender still goes through, so two finds are queued.
TEST_F(NetParserTest, RepeatedSearchIdIsRefusedAlsoWhenTheRecordComesAgain) {
    EXPECT_EQ(ParsePeer(m_peer, false, FindBody(42)), S_OK);
    EXPECT_EQ(ParsePeer(m_peer, false, FindBody(42)), E_ACCESSDENIED);
    EXPECT_EQ(ParsePeer(m_peer, true, FindBody(42)), E_ACCESSDENIED);
    EXPECT_TRUE(HasLogEntry("CNetParser::Parse:396 failed [-2147024891]"));
    EXPECT_EQ(ParsePeer(m_peer, true, FindBody(43)), S_OK);
    ASSERT_EQ(m_host.m_finds.size(), 2u);
    UserRecord record;
    bool knowsUs = false;
    ASSERT_EQ(m_host.m_users.Get(2000, record, &knowsUs), S_OK);
    // After these exchanges the stored record of 2000 has its knowsUs flag set.
    EXPECT_TRUE(knowsUs);
}

// Each malformed or unauthentic message gives the same kUnauthenticated result. Only the log entry
// tells the causes apart.
TEST_F(NetParserTest, EveryRefusalBeforeTheSenderIsKnownLooksTheSame) {
    ASSERT_EQ(m_host.m_users.Update(m_peer.record), S_OK);
    const TestPeer other = MintPeer(m_server, 2500);
    TestPeer mismatched = other;
    mismatched.record = m_peer.record;
    // A blank with a zero count, so only the head can decide the outcome.
    const std::vector<uint8_t> body = WireBytes().U8(21).U32(0).Get();
    const auto withIdAndKey = [&](uint32_t id, const CAESGCM::Key& key) {
        CNetOut head(Pool());
        EXPECT_TRUE(head.beginSealed(id, key));
        return head.finishAppend(MakeBodyChain(Pool(), body));
    };
    const auto parse = [&](const ChunkChain& chain) { return CNetParser(m_host).Parse(chain.begin()); };

    struct Case {
        const char* name;
        std::function<ChunkChain()> message;
        const char* entry;
    };
    const std::vector<Case> cases = {
        {"record of a reserved id",
         [&] {
             TestPeer p = other;
             p.record = MintRecord(m_server, 999, other.publicKey);
             return SealFromPeer(Pool(), p, m_nodeKey, false, body);
         },
         "CNetParser::Parse:194 failed [-2147024891]"},
        {"record naming the servers",
         [&] {
             TestPeer p = other;
             p.record = MintRecord(m_server, kServerUserId, other.publicKey);
             return SealFromPeer(Pool(), p, m_nodeKey, false, body);
         },
         "CNetUsers::Update:138 failed [-2147467259]"},
        {"record of another key", [&] { return SealFromPeer(Pool(), mismatched, m_nodeKey, false, body); },
         "CNetParser::Parse:197 failed [-2147418113]"},
        {"badly signed record",
         [&] {
             return SealFromPeer(Pool(), MintPeer(m_server, 2600, {.fault = RecordFault::BadSignature}),
                                 m_nodeKey, false, body);
         },
         "CNetUsers::Update:140 failed [-2147024891]"},
        {"record of another server",
         [&] {
             return SealFromPeer(Pool(), MintPeer(m_server, 2601, {.fault = RecordFault::OtherServerKey}),
                                 m_nodeKey, false, body);
         },
         "CNetParser::Parse:199 failed [-2147024891]"},
        {"expired record",
         [&] {
             return SealFromPeer(Pool(), MintPeer(m_server, 2602, {.fault = RecordFault::Expired}), m_nodeKey,
                                 false, body);
         },
         "CNetUsers::Update:156 failed [-2147024891]"},
        {"sealed part altered",
         [&] {
             ChunkChain chain = SealFromPeer(Pool(), other, m_nodeKey, false, body);
             ChunkIterator last = chain.begin();
             // Moves to the last byte of the sealed message and flips its lowest bit.
             EXPECT_TRUE(last.skip(last.remaining() - 1));
             uint8_t byte = *last.segment().data();
             byte ^= 1;
             EXPECT_TRUE(last.write(&byte, 1));
             return chain;
         },
         "CNetParser::Parse:188 failed [-2147418113]"},
        {"sender id 2", [&] { return withIdAndKey(2, CAESGCM::Key{}); },
         "CNetParser::Parse:206 failed [-2147024891]"},
        {"sender id 999", [&] { return withIdAndKey(999, CAESGCM::Key{}); },
         "CNetParser::Parse:206 failed [-2147024891]"},
        {"unknown sender", [&] { return withIdAndKey(5000, CAESGCM::Key{}); },
         "CNetParser::Parse:209 failed [-2147418113]"},
        {"known sender, wrong key", [&] { return withIdAndKey(2000, CAESGCM::Key{}); },
         "CNetParser::Parse:212 failed [-2147418113]"},
        {"no sender id",
         [&] {
             // Two bytes cannot hold a 4-byte sender id.
             return MakeBodyChain(Pool(), {1, 0});
         },
         "CNetParser::Parse:177 failed [-2147418113]"},
        {"public key cut short",
         [&] {
             // A zero sender id followed by only three bytes, too few for a public key.
             return MakeBodyChain(Pool(), {0, 0, 0, 0, 1, 2, 3});
         },
         "CNetParser::Parse:183 failed [-2147418113]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.message()), CNetParser::kUnauthenticated);
        EXPECT_TRUE(HasLogEntry(c.entry));
    }
    // Only the peer stored at the start remains, so no refused record was kept.
    EXPECT_EQ(m_host.m_users.Count(), 1u) << "nothing was stored";
    // The checks do not refuse an honest sender.
    EXPECT_EQ(parse(SealFromPeer(Pool(), other, m_nodeKey, false, body)), S_OK);
}

// Search 500 was asked of 2000 and 2001, and each of them adds at most one answer.
TEST_F(NetParserTest, EachAskedPeerAddsOneAnswer) {
    const TestPeer second = MintPeer(m_server, 2001, {.port = 9701});
    const TestPeer stranger = MintPeer(m_server, 2002, {.port = 9702});
    const uint32_t asked[] = {2000, 2001};
    ASSERT_EQ(m_host.m_findPeers->Register(500, asked), S_OK);
    const std::vector<uint8_t> answer = WireBytes().U8(12).U32(500).U8(1).U8(2).Text(u"T").Get();

    // The first answer from 2000 counts, and its repeats are accepted without adding. The stranger
    // was not asked, and 501 is not a registered search, so both are also accepted silently,
    // leaving one answer.
    EXPECT_EQ(ParsePeer(m_peer, false, answer), S_OK);
    EXPECT_EQ(ParsePeer(m_peer, true, answer), S_OK);
    EXPECT_EQ(ParsePeer(m_peer, true, answer), S_OK);
    EXPECT_EQ(ParsePeer(stranger, false, answer), S_OK);
    EXPECT_EQ(ParsePeer(second, false, WireBytes().U8(12).U32(501).Get()), S_OK) << "another search";
    EXPECT_EQ(m_host.m_answers.size(), 1u);
    EXPECT_EQ(ParsePeer(second, true, answer), S_OK);
    ASSERT_EQ(m_host.m_answers.size(), 2u);
    EXPECT_EQ(m_host.m_answers[1].title, u"T");
}

// --- messages from the servers ---

class NetParserServerTest : public NetParserTest {
protected:
    // A success body is the type byte, the node's own record and two 32-bit values, followed by
    // one mark-and-record entry per peer.
    std::vector<uint8_t> SuccessBody(const UserRecord& self, uint32_t a, uint32_t b,
                                     const std::vector<UserRecord>& peers, uint8_t type = 8) {
        WireBytes bytes;
        bytes.U8(type).Record(self).U32(a).U32(b);
        for (const UserRecord& peer : peers) {
            bytes.U8(kPeerEntryMark).Record(peer);
        }
        return bytes.Get();
    }
    UserRecord OwnRecord(int32_t lifetime) {
        return MintRecord(m_server, kOwnId, m_nodeKey, {.port = 9700, .lifetime = lifetime});
    }
};

TEST_F(NetParserServerTest, SuccessStoresTheOwnRecordAndEveryWellSignedPeer) {
    const std::vector<UserRecord> peers = {
        MintPeer(m_server, 3001, {.port = 1}).record,
        MintPeer(m_server, 3002, {.port = 2, .fault = RecordFault::BadSignature}).record,
        MintPeer(m_server, 3003, {.port = 3}).record,
        MintPeer(m_server, 3004, {.port = 4, .fault = RecordFault::Expired}).record,
        MintPeer(m_server, 3005, {.port = 5}).record,
    };
    const UserRecord self = OwnRecord(48 * 3600);
    // All four types are accepted as a success during a login. Before each pass the three good
    // peers are removed, so the count of 3 is rebuilt every time: the badly signed and expired
    // peers are dropped.
    for (const uint8_t type : {4, 8, 14, 17}) {
        SCOPED_TRACE(type);
        for (const uint32_t id : {3001u, 3003u, 3005u}) {
            m_host.m_users.Remove(id);
        }
        CNetParser* parser = nullptr;
        ASSERT_EQ(ParseServer(SuccessBody(self, 500, 400, peers, type), NetServerExchange::Login, &parser),
                  S_OK);
        EXPECT_EQ(parser->GetFlags(), CNetParser::kFlagServerDone);
        EXPECT_EQ(m_host.m_users.Count(), 3u);
        UserRecord record;
        for (const uint32_t id : {3001u, 3003u, 3005u}) {
            EXPECT_EQ(m_host.m_users.Get(id, record), S_OK) << id;
        }
    }
    // One work signal per accepted success.
    EXPECT_EQ(m_host.m_workSignals, 4);
    UserRecord stored;
    ASSERT_EQ(m_host.m_users.GetSelf(stored), S_OK);
    EXPECT_EQ(stored.expiry, self.expiry);
    int32_t total = 0;
    int32_t remaining = 0;
    ASSERT_EQ(m_host.m_users.GetSelfLifetime(total, remaining), S_OK);
    // The total lifetime is the stored expiry minus the second value of the body, here 400.
    EXPECT_EQ(total, self.expiry - 400);

    // A byte other than the peer mark after the header makes the whole success fail with E_FAIL.
    EXPECT_EQ(ParseServer(WireBytes().U8(8).Record(self).U32(1).U32(1).U8(7).Get(), NetServerExchange::Login),
              E_FAIL);
    EXPECT_TRUE(HasLogEntry("CNetParser::InnserServerSuccess:266 failed [-2147467259]"));
}

TEST_F(NetParserServerTest, ServerMessagesOnlyAnswerTheNodesOwnPendingRequest) {
    UserRecord before;
    ASSERT_EQ(m_host.m_users.GetSelf(before), S_OK);
    const UserRecord newer = OwnRecord(72 * 3600);
    const std::vector<uint8_t> success = SuccessBody(newer, 9, 9, {MintPeer(m_server, 3001).record});
    const std::vector<uint8_t> stopAccepted = {23};
    const std::vector<uint8_t> test = {6, 0xAA, 0xBB};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* body;
        NetServerExchange exchange;
    };
    // A success needs a pending register or login, and a stop-accepted needs a pending stop. A
    // test message (type 6) is refused with nothing pending and during a stop.
    const std::vector<Case> refused = {
        {"success with nothing pending", &success, NetServerExchange::None},
        {"success on an incoming connection", &success, NetServerExchange::Reachability},
        {"success to a stop", &success, NetServerExchange::Stop},
        {"stop accepted with nothing pending", &stopAccepted, NetServerExchange::None},
        {"stop accepted to a login", &stopAccepted, NetServerExchange::Login},
        {"test with nothing pending", &test, NetServerExchange::None},
        {"test to a stop", &test, NetServerExchange::Stop},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        CNetParser* parser = nullptr;
        EXPECT_EQ(ParseServer(*c.body, c.exchange, &parser), E_ACCESSDENIED);
        EXPECT_EQ(parser->GetFlags(), 0u);
        EXPECT_FALSE(parser->GetReply());
    }
    // Refusals leave the host as it was: no signals, no accepted stops, no stored peers, and the
    // own record keeps its old expiry.
    EXPECT_EQ(m_host.m_workSignals, 0);
    EXPECT_EQ(m_host.m_stopsAccepted, 0);
    EXPECT_EQ(m_host.m_users.Count(), 0u);
    UserRecord after;
    ASSERT_EQ(m_host.m_users.GetSelf(after), S_OK);
    EXPECT_EQ(after.expiry, before.expiry);

    CNetParser* parser = nullptr;
    EXPECT_EQ(ParseServer(stopAccepted, NetServerExchange::Stop, &parser), S_OK);
    EXPECT_EQ(parser->GetFlags(), CNetParser::kFlagServerDone);
    EXPECT_EQ(m_host.m_stopsAccepted, 1);

    // A replayed older success during a login changes nothing either.
    ASSERT_EQ(ParseServer(success, NetServerExchange::Register), S_OK);
    // The newer record was accepted during the register. Sending the older record during a login
    // is refused, and the newer expiry stays.
    EXPECT_EQ(m_host.m_workSignals, 1);
    EXPECT_EQ(ParseServer(SuccessBody(before, 0, 0, {}), NetServerExchange::Login), E_ACCESSDENIED);
    EXPECT_TRUE(HasLogEntry("CNetParser::InnserServerSuccess:259 failed [-2147024891]"));
    EXPECT_EQ(m_host.m_workSignals, 1);
    ASSERT_EQ(m_host.m_users.GetSelf(after), S_OK);
    EXPECT_EQ(after.expiry, newer.expiry);
}

TEST_F(NetParserServerTest, ServerTestIsAnsweredWithPortTimeAndItsOwnBytes) {
    struct Case {
        uint8_t type;
        uint8_t reply;
        NetServerExchange exchange;
    };
    // Each test type is answered with the next type, but only during its own exchange: 2 in
    // register, 6 in login, 15 in reachability.
    for (const Case& c : {Case{2, 3, NetServerExchange::Register}, Case{6, 7, NetServerExchange::Login},
                          Case{15, 16, NetServerExchange::Reachability}}) {
        SCOPED_TRACE(c.type);
        CNetParser* parser = nullptr;
        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        ASSERT_EQ(ParseServer({c.type, 1, 2, 3}, c.exchange, &parser), S_OK);
        const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
        EXPECT_EQ(parser->GetFlags(), 0u);
        // The 10-byte reply is: type, 16-bit port, 32-bit current time (both little-endian), then
        // the 3 bytes of the test echoed back.
        const std::vector<uint8_t> reply = ReadChain(parser->GetReply());
        ASSERT_EQ(reply.size(), 10u);
        EXPECT_EQ(reply[0], c.reply);
        EXPECT_EQ(reply[1] | (reply[2] << 8), 9699);
        const uint32_t time = static_cast<uint32_t>(reply[3]) | (static_cast<uint32_t>(reply[4]) << 8) |
                              (static_cast<uint32_t>(reply[5]) << 16) |
                              (static_cast<uint32_t>(reply[6]) << 24);
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 7, reply.end()), (std::vector<uint8_t>{1, 2, 3}));
    }
    // Type 9 is not a server message the parser knows.
    EXPECT_EQ(ParseServer({9}, NetServerExchange::Login), E_UNEXPECTED);
    EXPECT_TRUE(HasLogEntry("CNetParser::ParseServer:305 failed [-2147418113]"));
}

} // namespace

namespace {

// Every cut of a well-sealed body, and random bytes in place of a message, fail cleanly.
TEST_F(NetParserServerTest, CutAndRandomMessagesFailCleanly) {
    // Every prefix of a valid success body is parsed with a login pending.
    const std::vector<uint8_t> success =
        SuccessBody(OwnRecord(48 * 3600), 1, 1, {MintPeer(m_server, 3001).record});
    for (size_t size = 1; size < success.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(success.data(), success.data() + size);
        // Only the prefix ending just before the first peer entry is complete: the type byte, the
        // record and two 32-bit values, that is 1 + kUserRecordSize + 8 bytes.
        const HResult hr = ParseServer(cut, NetServerExchange::Login);
        // The peer entries are optional, so a cut right before the entry is a whole message.
        EXPECT_EQ(Succeeded(hr), size == 1 + kUserRecordSize + 8) << hr;
    }

    // The sender must be stored, because the peer cuts below are sealed as from a known sender.
    ASSERT_EQ(m_host.m_users.Update(m_peer.record), S_OK);
    const std::vector<uint8_t> bodies[] = {
        FindBody(900),
        WireBytes().U8(12).U32(77).U8(1).U8(4).Text(u"ab").U8(2).U8(2).Text(u"c").Get(),
        WireBytes().U8(10).Record(MintPeer(m_server, 3000).record).U8(1).Get(),
    };
    for (const std::vector<uint8_t>& body : bodies) {
        // Bodies longer than 1000 bytes (the find) are cut in steps of 97, the others at every
        // byte. Results are ignored: the cuts must only be parsed without crashing.
        for (size_t size = 1; size<body.size(); size += body.size()> 1000 ? 97 : 1) {
            const std::vector<uint8_t> cut(body.data(), body.data() + size);
            ParsePeer(m_peer, true, cut);
        }
    }

    std::mt19937 random(12345);
    for (int i = 0; i < 300; ++i) {
        WireBytes bytes;
        // Now and then a sender the node knows, so the bytes reach the opening of the section.
        if (i % 3 == 0) {
            bytes.U32(2000);
        }
        for (size_t n = 1 + random() % 400; n > 0; --n) {
            bytes.U8(static_cast<uint8_t>(random()));
        }
        const ChunkChain chain = MakeBodyChain(Pool(), bytes.Get());
        // The generator has a fixed seed, so the same 300 messages are tried on every run, and
        // each must be refused as unauthenticated.
        EXPECT_EQ(CNetParser(m_host).Parse(chain.begin()), CNetParser::kUnauthenticated);
    }
}

} // namespace
