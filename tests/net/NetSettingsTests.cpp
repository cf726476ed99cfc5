/*
 * Checks how CNetSettings turns configuration text into server addresses and the server's public
 * key, and what it does when the stored text is malformed. The parse tests call the static parsers
 * directly on tables of good and bad input. The fixture tests first open a portable CConfig in the
 * test folder, because GetServers and GetServerKey read their settings from it. Malformed settings
 * are expected to fall back to the built-in defaults and to log the default text.
 */
#include "app/Config.h"
#include "net/NetSettings.h"
#include "tests/net/support/NetTestSupport.h"

namespace {

TEST(NetSettingsParseTest, ServerLists) {
    using List = std::vector<NetServerAddress>;
    // Each row is one input; servers is compared only when ok is true, so failing rows leave it
    // empty.
    const struct {
        std::u16string text;
        bool ok;
        List servers;
    } cases[] = {
        {u"a.example", true, {{"a.example", 80}}},
        {u"a.example:8080;127.0.0.1:9", true, {{"a.example", 8080}, {"127.0.0.1", 9}}},
        {u" a.example ; ;b.example:81;",
         true,
         {{"a.example", 80}, {"b.example", 81}}}, // blanks, empty entries
        {u"", false, {}},
        {u";;", false, {}},
        {u"a.example:", false, {}},
        {u"a.example:0", false, {}},
        {u"a.example:65536", false, {}},
        {u"a.example:80x", false, {}},
        {u":80", false, {}},
        {u"a b.example", false, {}},
        {u"::1", false, {}},
        {u"user@a.example", false, {}},
        {u"h\u00e9.example", false, {}},
    };
    // A fresh list for each case keeps a failed parse from being judged on addresses left by an
    // earlier row.
    for (const auto& c : cases) {
        List servers;
        // The input is logged in UTF-8 so that a failing row can be told apart from the others.
        EXPECT_EQ(CNetSettings::ParseServers(c.text, servers), c.ok) << kes::Utf16ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(servers, c.servers) << kes::Utf16ToUtf8(c.text);
        }
    }
}

// The key text is hex: the 95- and 97-digit cases show that exactly 96 digits, one pair per byte
// of the 48-byte key, are accepted.
TEST(NetSettingsParseTest, ServerKeys) {
    EccPublicKey key{};
    ASSERT_TRUE(CNetSettings::ParseServerKey(CNetSettings::kDefaultServerKey, key));
    EXPECT_EQ(key[0], 0x16);
    EXPECT_EQ(key[47], 0x97);
    // Lowering every character must give the same bytes, so hex digits are read without regard to
    // case.
    std::u16string lower(CNetSettings::kDefaultServerKey);
    for (char16_t& c : lower) {
        c = kes::AsciiLower(c);
    }
    EccPublicKey again{};
    ASSERT_TRUE(CNetSettings::ParseServerKey(lower, again));
    EXPECT_EQ(again, key);

    std::u16string offCurve(CNetSettings::kDefaultServerKey);
    // Changing one digit keeps the length and hex alphabet valid, so this input can fail only on
    // the value of the point itself.
    offCurve[1] = offCurve[1] == u'0' ? u'1' : u'0';
    const std::u16string bad[] = {
        std::u16string(CNetSettings::kDefaultServerKey.substr(1)), // 95 digits
        std::u16string(CNetSettings::kDefaultServerKey) + u"0",    // 97 digits
        u"G" + std::u16string(CNetSettings::kDefaultServerKey.substr(1)),
        offCurve,
    };
    // The same key object is reused for every bad input; only the return value is checked, not
    // what a failed parse left in it.
    for (const auto& text : bad) {
        EXPECT_FALSE(CNetSettings::ParseServerKey(text, key)) << kes::Utf16ToUtf8(text);
    }
}

class NetSettingsTest : public NetTest {
protected:
    // CConfig is opened on the fixture's folder so settings written by one test are not seen by
    // the next.
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())), S_OK);
    }
    // CConfig is closed before the base teardown removes the folder it lives in.
    void TearDown() override {
        CConfig::Close();
        NetTest::TearDown();
    }
};

// Without any setting, both getters must return the parsed defaults and log nothing.
TEST_F(NetSettingsTest, SettingsOverrideAndMalformedValuesFallBack) {
    std::vector<NetServerAddress> servers;
    CNetSettings::GetServers(servers);
    std::vector<NetServerAddress> defaults;
    ASSERT_TRUE(CNetSettings::ParseServers(CNetSettings::kDefaultServers, defaults));
    EXPECT_EQ(servers, defaults);
    EccPublicKey key{}, defaultKey{};
    CNetSettings::GetServerKey(key);
    ASSERT_TRUE(CNetSettings::ParseServerKey(CNetSettings::kDefaultServerKey, defaultKey));
    EXPECT_EQ(key, defaultKey);
    EXPECT_TRUE(LogEntries().empty());

    ASSERT_EQ(CConfig::SetString(CNetSettings::kServersSetting, u"127.0.0.1:8123"), S_OK);
    CNetSettings::GetServers(servers);
    EXPECT_EQ(servers, (std::vector<NetServerAddress>{{"127.0.0.1", 8123}}));

    // A port of 99999 is out of range and a 4-digit key is too short, so both stored values are
    // malformed.
    ASSERT_EQ(CConfig::SetString(CNetSettings::kServersSetting, u"127.0.0.1:99999"), S_OK);
    ASSERT_EQ(CConfig::SetString(CNetSettings::kServerKeySetting, u"1234"), S_OK);
    CNetSettings::GetServers(servers);
    CNetSettings::GetServerKey(key);
    EXPECT_EQ(servers, defaults);
    EXPECT_EQ(key, defaultKey);
    // The log names the default text that was used in place of the malformed setting.
    EXPECT_TRUE(Logged("CNetSettings::GetServers:1 failed [" +
                       kes::Utf16ToUtf8(CNetSettings::kDefaultServers) + "]"));
    EXPECT_TRUE(Logged("CNetSettings::GetServerKey:1 failed [" +
                       kes::Utf16ToUtf8(CNetSettings::kDefaultServerKey) + "]"));
}

} // namespace
