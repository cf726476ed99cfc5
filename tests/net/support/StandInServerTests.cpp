#include "tests/net/support/StandInServer.h"

#include <arpa/inet.h>
#include <ctime>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kes::standin;

namespace {

// Bounds every connect, read and peer-close wait in these tests; the Silence case below uses a
// much shorter wait of its own.
constexpr int kTimeoutMs = 5000;

// A client of the stand-in on raw sockets: what a node says, written out by hand.
class RawNode {
public:
    // The agreed key seals every message in both directions, including the server's reachability
    // tests and this node's answers to them.
    explicit RawNode(const PublicKey& serverKey) {
        EXPECT_TRUE(GenerateKeyPair(m_keys));
        EXPECT_TRUE(AgreeKey(m_keys.privateKey, serverKey, m_key));
    }
    // Shutting the listening socket down first makes the listener's blocked accept fail, so
    // AnswerOneTest returns false and the join can finish. The sockets are closed only after the
    // join, so the thread never works on a descriptor number that was already released.
    ~RawNode() {
        if (m_listenFd >= 0) {
            shutdown(m_listenFd, SHUT_RDWR);
        }
        if (m_listener.joinable()) {
            m_listener.join();
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
        if (m_listenFd >= 0) {
            close(m_listenFd);
        }
    }

    // Opens a port that answers reachability tests the way a node does.
    uint16_t Listen() {
        // Binding port 0 lets the system pick a free loopback port, which getsockname then
        // reports; Join advertises that port unless Advertise replaces it.
        m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(0, bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, listen(m_listenFd, 4));
        EXPECT_EQ(0, getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &size));
        m_port = ntohs(address.sin_port);
        // Answers one connection at a time until accept fails, which happens once the destructor
        // shuts the socket down.
        m_listener = std::thread([this] {
            while (AnswerOneTest()) {
            }
        });
        return m_port;
    }

    // Sets the advertised port without listening on it, so a reachability test of that port finds
    // no answer; port 0 advertises none.
    void Advertise(uint16_t port) { m_port = port; }

    // A new connection to the server; the previous one is closed.
    bool Connect(uint16_t port) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = ConnectLoopback(port, kTimeoutMs);
        return m_fd >= 0;
    }

    // Sends one request and returns the opened answer; false when no 200 answer came.
    bool Exchange(const Bytes& plain, Bytes& reply, HttpMessage* answer = nullptr) {
        Bytes body;
        HttpMessage local;
        HttpMessage& got = answer ? *answer : local;
        MessageHead head;
        // The sender id is `id`. While it is 0, the node's public key travels in clear so the
        // server can agree the same key; once a test copies the assigned id in, only the sealed
        // part follows. The answer counts only if it is a 200 from the server's id and opens under
        // the shared key.
        return BuildMessage(id, &m_keys.publicKey, m_key, plain, body) &&
               SendText(m_fd, RequestHead("127.0.0.1", body.size(), false, "Kestrovane/1.5.2.970")) &&
               SendAll(m_fd, body.data(), body.size()) && ReadHttpMessage(m_fd, got, kTimeoutMs) &&
               got.status == 200 && SplitMessage(got.body, head) && head.senderId == kServerId &&
               Open(m_key, head.sealed, head.sealedSize, reply);
    }

    // Register or login (with the test reply), returning the success message.
    bool Join(uint8_t type, Bytes& success) {
        // Two exchanges: the hello of `type` must draw a 17-byte test whose first byte is type +
        // 1. The reply of type + 2 then carries the advertised port, the node's clock and the
        // test's 16 remaining bytes. For register (1) that is test 2, reply 3, success 4; for
        // login (5) it is test 6, reply 7, success 8.
        Bytes test;
        if (!Exchange(Hello(type), test) || test.size() != 17 || test[0] != type + 1) {
            return false;
        }
        Bytes reply{static_cast<uint8_t>(type + 2)};
        PutU16(reply, m_port);
        PutU32(reply, m_clientTime);
        PutBytes(reply, test.data() + 1, 16);
        return Exchange(reply, success);
    }

    // The type byte followed by fixed fields, little-endian as PutU16 and PutU32 write them.
    static Bytes Hello(uint8_t type) {
        Bytes plain{type};
        PutU16(plain, 2);
        PutU16(plain, 1);
        PutU32(plain, 0x00010005u);
        return plain;
    }

    // True only for an orderly close by the server: poll finds the socket readable and recv
    // returns 0. Pending data, an error or a timeout all give false.
    bool PeerClosed() const {
        pollfd fd{m_fd, POLLIN, 0};
        char byte = 0;
        return poll(&fd, 1, kTimeoutMs) == 1 && recv(m_fd, &byte, 1, 0) == 0;
    }

    // Sender id used by Exchange; stays 0 until a test copies in the id the server assigned.
    uint32_t id = 0;
    const KeyPair& Keys() const { return m_keys; }
    const AesKey& Key() const { return m_key; }
    uint32_t ClientTime() const { return m_clientTime; }
    int Fd() const { return m_fd; }

private:
    // Answers one reachability test the way a node would. The request must carry the server's
    // user-agent prefix, come from the server's id, open under the shared key and begin with type
    // 15. The answer is type 16, carrying the advertised port, the node's clock and the test bytes
    // after the type. Anything else is closed without an answer. Returns false only when accept
    // fails.
    bool AnswerOneTest() {
        const int fd = accept(m_listenFd, nullptr, nullptr);
        HttpMessage request;
        MessageHead head;
        Bytes test;
        if (fd < 0) {
            return false;
        }
        if (ReadHttpMessage(fd, request, kTimeoutMs) && request.request &&
            request.headers["user-agent"].rfind("KesServer/", 0) == 0 && SplitMessage(request.body, head) &&
            head.senderId == kServerId && Open(m_key, head.sealed, head.sealedSize, test) && !test.empty() &&
            test[0] == 15) {
            Bytes reply{16};
            PutU16(reply, m_port);
            PutU32(reply, m_clientTime);
            PutBytes(reply, test.data() + 1, test.size() - 1);
            Bytes body;
            if (BuildMessage(id, &m_keys.publicKey, m_key, reply, body)) {
                SendText(fd, AnswerHead(body.size(), true, "Kestrovane/1.5.2.970"));
                SendAll(fd, body.data(), body.size());
            }
        }
        close(fd);
        return true;
    }

    KeyPair m_keys;
    AesKey m_key{};
    int m_fd = -1;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    // Set 77 seconds behind the system clock, so a test can tell the echoed client time apart from
    // the server's own time.
    uint32_t m_clientTime = static_cast<uint32_t>(std::time(nullptr)) - 77;
    std::thread m_listener;
};

// The unpacked success message; the tests compare a with the node's clock and b with the current
// time.
struct Success {
    WireRecord self;
    uint32_t a = 0;
    uint32_t b = 0;
    std::vector<WireRecord> peers;
};

// After the type byte come the node's own record, two 32-bit values, then any number of peer
// records, each behind tag 9. A wrong type, a short or malformed record, or any other tag gives
// false, so stray trailing bytes are caught.
bool ReadSuccess(const Bytes& plain, uint8_t type, Success& success) {
    if (plain.empty() || plain[0] != type) {
        return false;
    }
    Reader reader(plain.data() + 1, plain.size() - 1);
    if (!DecodeRecord(reader, success.self) || !reader.U32(success.a) || !reader.U32(success.b)) {
        return false;
    }
    while (reader.Remaining() > 0) {
        uint8_t tag = 0;
        WireRecord peer;
        if (!reader.U8(tag) || tag != 9 || !DecodeRecord(reader, peer)) {
            return false;
        }
        success.peers.push_back(peer);
    }
    return true;
}

class StandInServerTest : public ::testing::Test {
protected:
    // Each test starts its own server on a free port with default options, so keys, users and
    // events are fresh.
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    CStandInServer server;
};

// The node listens, so the reachability test passes. The record gets id 1000, the node's port and
// loopback address, and flag bit 0 set. Its expiry is 24 hours after the server time b. The server
// closes the connection after the success.
TEST_F(StandInServerTest, RegisterPassesTheReachabilityTestAndSignsTheRecord) {
    RawNode node(server.ServerPublicKey());
    const uint16_t port = node.Listen();
    ASSERT_TRUE(node.Connect(server.Port()));
    Bytes plain;
    ASSERT_TRUE(node.Join(1, plain));
    Success success;
    ASSERT_TRUE(ReadSuccess(plain, 4, success));

    EXPECT_EQ(1000u, success.self.id);
    EXPECT_EQ(port, success.self.port);
    EXPECT_EQ((std::array<uint8_t, 4>{127, 0, 0, 1}), success.self.address);
    EXPECT_EQ(1, success.self.flags & 1);
    EXPECT_EQ(node.Keys().publicKey, success.self.publicKey);
    EXPECT_TRUE(RecordSignatureValid(success.self, server.ServerPublicKey()));
    EXPECT_EQ(node.ClientTime(), success.a);
    EXPECT_NEAR(static_cast<double>(std::time(nullptr)), success.b, 5.0);
    EXPECT_EQ(success.b + 24 * 3600, success.self.expiry);
    EXPECT_TRUE(success.peers.empty());
    EXPECT_TRUE(node.PeerClosed());
    EXPECT_EQ((std::vector<std::string>{"register", "reach " + std::to_string(port) + " ok",
                                        "success 1000 reachable"}),
              server.Events());
}

// Runs twice. With port 0 no reachability failure is recorded for port 0. With a free port nobody
// listens on, exactly one failure is recorded. Either way the node is registered, with flag bit 0
// clear and its advertised port kept.
TEST_F(StandInServerTest, ANodeThatCannotBeReachedIsRegisteredUnreachable) {
    for (const bool advertises : {false, true}) {
        RawNode node(server.ServerPublicKey());
        // FreeLoopbackPort gives a port that was free a moment ago, with nothing listening behind
        // it.
        const uint16_t port = advertises ? FreeLoopbackPort() : 0;
        node.Advertise(port);
        Bytes plain;
        Success success;
        ASSERT_TRUE(node.Connect(server.Port()));
        ASSERT_TRUE(node.Join(1, plain));
        ASSERT_TRUE(ReadSuccess(plain, 4, success));
        EXPECT_EQ(0, success.self.flags & 1);
        EXPECT_EQ(port, success.self.port);
        EXPECT_EQ(advertises ? 1 : 0, server.CountEvents("reach " + std::to_string(port) + " failed"));
    }
}

// first and second listen but hidden does not; they get ids 1000, 1001 and 1002. A login by first
// keeps 1000 and lists only 1001, so the peer list leaves out the node itself and the unreachable
// user.
TEST_F(StandInServerTest, LoginKeepsTheIdAndListsTheOtherReachablePeers) {
    RawNode first(server.ServerPublicKey());
    RawNode second(server.ServerPublicKey());
    RawNode hidden(server.ServerPublicKey());
    first.Listen();
    second.Listen();
    Bytes plain;
    Success success;
    ASSERT_TRUE(first.Connect(server.Port()) && first.Join(1, plain) && ReadSuccess(plain, 4, success));
    first.id = success.self.id;
    ASSERT_TRUE(second.Connect(server.Port()) && second.Join(1, plain));
    ASSERT_TRUE(hidden.Connect(server.Port()) && hidden.Join(1, plain));

    // A new connection for the login, since the server closes a connection once its success is
    // sent.
    ASSERT_TRUE(first.Connect(server.Port()));
    Success login;
    ASSERT_TRUE(first.Join(5, plain));
    ASSERT_TRUE(ReadSuccess(plain, 8, login));
    EXPECT_EQ(first.id, login.self.id);
    EXPECT_EQ(1, login.self.flags & 1);
    EXPECT_TRUE(RecordSignatureValid(login.self, server.ServerPublicKey()));
    ASSERT_EQ(1u, login.peers.size());
    EXPECT_EQ(1001u, login.peers[0].id);
    EXPECT_TRUE(RecordSignatureValid(login.peers[0], server.ServerPublicKey()));
    EXPECT_EQ(1, server.CountEvents("login 1000"));
}

// After registering, the node sends message type 22 under its assigned id and expects the single
// byte 23 back.
TEST_F(StandInServerTest, StopIsAccepted) {
    RawNode node(server.ServerPublicKey());
    Bytes plain;
    Success success;
    ASSERT_TRUE(node.Connect(server.Port()) && node.Join(1, plain) && ReadSuccess(plain, 4, success));
    node.id = success.self.id;
    ASSERT_TRUE(node.Connect(server.Port()));
    Bytes reply;
    ASSERT_TRUE(node.Exchange(Bytes{22}, reply));
    EXPECT_EQ(Bytes{23}, reply);
    EXPECT_EQ(1, server.CountEvents("stop accepted 1000"));
}

// For each refusal, one is queued and the next node must meet it. The node after that must then be
// served normally, with a record that verifies.
TEST_F(StandInServerTest, ScriptedRefusalsHitOneExchangeEach) {
    struct Case {
        Refusal refusal;
        int status;        // of the first answer; 0 = none
        bool closes;       // the connection ends without an answer
        bool badOwnRecord; // the success arrives, its record does not verify
    };
    const Case cases[] = {
        {Refusal::Http406, 406, true, false},      {Refusal::Http500, 500, true, false},
        {Refusal::Close, 0, true, false},          {Refusal::Silence, 0, false, false},
        {Refusal::BadSignature, 200, false, true}, {Refusal::OtherKey, 200, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal));
        server.Refuse(c.refusal);
        RawNode node(server.ServerPublicKey());
        ASSERT_TRUE(node.Connect(server.Port()));
        Bytes plain;
        // For the two signature refusals the handshake still ends in a success message, but the
        // node's own record fails verification against the server's key.
        if (c.badOwnRecord) {
            Success success;
            ASSERT_TRUE(node.Join(1, plain));
            ASSERT_TRUE(ReadSuccess(plain, 4, success));
            EXPECT_FALSE(RecordSignatureValid(success.self, server.ServerPublicKey()));
        } else {
            // Only the hello is sent, by hand, so the test sees the raw answer or its absence.
            Bytes body;
            ASSERT_TRUE(BuildMessage(0, &node.Keys().publicKey, node.Key(), RawNode::Hello(1), body));
            ASSERT_TRUE(SendText(node.Fd(), RequestHead("127.0.0.1", body.size(), false, "Kestrovane/1")));
            ASSERT_TRUE(SendAll(node.Fd(), body.data(), body.size()));
            HttpMessage answer;
            // Silence sends nothing, so only 300 ms are spent waiting and the read must fail; the
            // others must answer with their status within the usual timeout.
            const bool answered = ReadHttpMessage(node.Fd(), answer, c.status ? kTimeoutMs : 300);
            EXPECT_EQ(c.status != 0, answered);
            EXPECT_EQ(c.status, answer.status);
            if (c.closes) {
                EXPECT_TRUE(node.PeerClosed());
            }
        }
        // The refusal was used up: the next node is served.
        RawNode next(server.ServerPublicKey());
        Success success;
        ASSERT_TRUE(next.Connect(server.Port()) && next.Join(1, plain) && ReadSuccess(plain, 4, success));
        EXPECT_TRUE(RecordSignatureValid(success.self, server.ServerPublicKey()));
    }
}

// Sends five bad requests, each on a fresh connection, and checks the status each gets. Then a
// normal register must still succeed on the same server.
TEST_F(StandInServerTest, MalformedRequestsAreRefusedAndTheServerGoesOn) {
    RawNode node(server.ServerPublicKey());
    Bytes sealed;
    ASSERT_TRUE(BuildMessage(0, &node.Keys().publicKey, node.Key(), RawNode::Hello(1), sealed));
    // Keeps the sealed part of a good message but drops the zero sender id and the clear key
    // before it. An id the server never issued takes their place, and the server answers 403.
    Bytes unknownSender;
    PutU32(unknownSender, 4242);
    PutBytes(unknownSender, sealed.data() + 52, sealed.size() - 52);
    // Flipping a bit inside the clear key makes the server agree a different key, so the sealed
    // part no longer opens and the answer is 400.
    Bytes wrongKey = sealed;
    wrongKey[10] ^= 1;
    Bytes badType;
    // A correctly sealed message whose type byte no handler accepts.
    ASSERT_TRUE(BuildMessage(0, &node.Keys().publicKey, node.Key(), Bytes{99}, badType));
    struct Case {
        const char* name;
        std::string agent;
        Bytes body;
        int status;
    };
    // The two-byte body is shorter than a sender id, so it cannot even be split.
    const Case cases[] = {
        {"browser", "Mozilla/5.0", sealed, 400},
        {"short body", "Kestrovane/1", Bytes{0, 0}, 400},
        {"unknown sender", "Kestrovane/1", unknownSender, 403},
        {"key in clear altered", "Kestrovane/1", wrongKey, 400},
        {"unknown type", "Kestrovane/1", badType, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectLoopback(server.Port(), kTimeoutMs);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendText(fd, RequestHead("127.0.0.1", c.body.size(), false, c.agent)));
        ASSERT_TRUE(SendAll(fd, c.body.data(), c.body.size()));
        HttpMessage answer;
        EXPECT_TRUE(ReadHttpMessage(fd, answer, kTimeoutMs));
        EXPECT_EQ(c.status, answer.status);
        close(fd);
    }
    Bytes plain;
    ASSERT_TRUE(node.Connect(server.Port()) && node.Join(1, plain));
    EXPECT_EQ(4, plain[0]);
}

} // namespace
