// The peer tools' command lines: one parser, with the same range checks for both tools.
#include "bench/kes-peer/PeerArguments.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds argv as main would see it, with a program name first, so parse gets argc = words + 1; the
// c_str pointers stay valid because line, held by value, outlives the parse call.
template <typename Arguments, typename Parse>
bool ParseLine(std::vector<std::string> line, Arguments& arguments, std::string& error, Parse parse) {
    line.insert(line.begin(), "tool");
    std::vector<const char*> argv;
    for (const std::string& word : line) {
        argv.push_back(word.c_str());
    }
    return parse(static_cast<int>(argv.size()), argv.data(), arguments, error);
}

// Each case pairs a command line with the exact error expected; an accepted line must leave error
// empty, so the parser must not write an error when it succeeds.
TEST(PeerArgumentsTest, TheHostilePeersLineIsCheckedAsTheNodesIs) {
    struct Case {
        std::vector<std::string> line;
        const char* error; // null: the line is used
    };
    const std::vector<std::string> base{"--data", "/tmp/x", "--target-port", "9700"};
    // Appends options to the two required ones so each case varies one thing; with({"--seconds",
    // "2.5"}) gives six words.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> line = base;
        line.insert(line.end(), more.begin(), more.end());
        return line;
    };
    for (const Case& c : std::vector<Case>{
             {with({}), nullptr},
             {with({"--identities", "200", "--connections", "800", "--body-bytes", "0", "--seconds", "90"}),
              nullptr},
             {{"--data", "/tmp/x", "--target-port", "70000"}, "--target-port takes 1-65535"},
             {{"--data", "/tmp/x", "--target-port", "0"}, "--target-port takes 1-65535"},
             {{"--data", "/tmp/x"}, "--target-port is required"},
             {{"--target-port", "9700"}, "--data is required"},
             {with({"--connections", "-5"}), "--connections takes 0-100000"},
             {with({"--identities", "0"}), "--identities takes 1-1000"},
             {with({"--seconds", "2.5"}), "--seconds takes 1-86400"},
             {with({"--body-bytes", "1e6"}), "--body-bytes takes 0-67108864"},
             {with({"--searchers"}), "missing value after --searchers"},
             {with({"--port", "9701"}), "unknown option --port"},
             {with({"--source", "127.0.0.2"}), nullptr},
             {with({"--source", "localhost"}), "--source takes an IPv4 address"},
             {with({"--source", "127.0.0.256"}), "--source takes an IPv4 address"},
         }) {
        HostileArguments arguments;
        std::string error;
        const bool used = ParseLine(c.line, arguments, error, ParseHostileArguments);
        // The last word of the line is printed on failure to tell which case went wrong.
        EXPECT_EQ(c.error == nullptr, used) << c.line.back();
        EXPECT_EQ(c.error == nullptr ? "" : c.error, error) << c.line.back();
    }
    HostileArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine(with({"--identities", "200", "--body-bytes", "0"}), arguments, error,
                          ParseHostileArguments));
    EXPECT_EQ(9700, arguments.targetPort);
    EXPECT_EQ(200, arguments.identities);
    EXPECT_EQ(0, arguments.bodyBytes);
    EXPECT_EQ(400, arguments.connections);
    EXPECT_EQ("127.0.0.1", arguments.source);
}

// The node's parser rejects --target-port as unknown, so the tools share checks but not options;
// since one error string is reused, each failing parse must replace it.
TEST(PeerArgumentsTest, TheNodesLineKeepsItsChecks) {
    PeerArguments arguments;
    std::string error;
    EXPECT_FALSE(ParseLine({"--data", "/tmp/x", "--port", "65536"}, arguments, error, ParsePeerArguments));
    EXPECT_EQ("--port takes 1-65535", error);
    EXPECT_FALSE(ParseLine({"--data", "/tmp/x", "--wait", "0"}, arguments, error, ParsePeerArguments));
    EXPECT_EQ("--wait takes 1-86400", error);
    EXPECT_FALSE(ParseLine({"--data", "/tmp/x", "--target-port", "1"}, arguments, error, ParsePeerArguments));
    EXPECT_EQ("unknown option --target-port", error);
    // A value-less flag placed first must still let the options after it parse.
    PeerArguments used;
    ASSERT_TRUE(ParseLine({"--register-anew", "--data", "/tmp/x", "--port", "9701", "--wait", "5"}, used,
                          error, ParsePeerArguments));
    EXPECT_TRUE(used.registerAnew);
    EXPECT_EQ(9701, used.port);
    EXPECT_EQ(5, used.waitSeconds);
}

} // namespace
