// The option pages without widgets: what they read, what they write on OK, and the texts they show.
#include "app/Config.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/options/OptionsSheet.h"
#include "ui/core/options/Percent.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

constexpr int32_t kUnset = -12345;

int32_t Stored(const char* key) {
    return CConfig::GetInt32(key, kUnset);
}

// The system proxy for one test: "http_proxy" as given, "HTTP_PROXY" empty (an empty one names none).
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const char* value) : m_lower("http_proxy", value), m_upper("HTTP_PROXY", "") {}

private:
    ScopedEnv m_lower;
    ScopedEnv m_upper;
};

class OptionsPagesTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_settings;
};

TEST_F(OptionsPagesTest, GeneralPageReadsPercentAndWritesItBack) {
    const struct {
        int32_t stored;
        int32_t position;
        const char16_t* label;
    } cases[] = {{33, 33, u"33%"},
                 {0, 0, u"0%"},
                 {100, 100, u"100%"},
                 {29, 29, u"29%"},
                 // A slider cannot go past its range; the value comes back clamped.
                 {150, 100, u"100%"},
                 {-7, 0, u"0%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CConfig::SetInt32("SensitivityPrecise", c.stored);
        CGeneralPageModel page;
        page.Load();
        EXPECT_EQ(page.positions[CGeneralPageModel::kPrecise], c.position);
        EXPECT_EQ(PercentText(page.positions[CGeneralPageModel::kPrecise]), c.label);
        page.Apply();
        EXPECT_EQ(Stored("SensitivityPrecise"), c.position);
    }
}

TEST_F(OptionsPagesTest, GeneralPageDefaultsAndMethodBits) {
    CGeneralPageModel page;
    page.Load();
    EXPECT_TRUE(page.checkUpdate);
    EXPECT_EQ(page.methods, 15u);
    EXPECT_EQ(page.positions, (std::array<int32_t, 4>{75, 75, 30, 70}));

    // No method is forced on when the user unticks them all.
    for (size_t m = 0; m < CGeneralPageModel::kMethodCount; ++m) {
        page.SetTicked(static_cast<CGeneralPageModel::Method>(m), false);
    }
    page.checkUpdate = false;
    page.Apply();
    EXPECT_EQ(Stored("CompareMethods"), 0);
    EXPECT_EQ(Stored("CheckUpdate"), 0);

    // Bits the page does not show are dropped; a non-zero flag counts as set.
    CConfig::SetInt32("CompareMethods", 0x15);
    CConfig::SetInt32("CheckUpdate", 7);
    page.Load();
    EXPECT_TRUE(page.checkUpdate);
    EXPECT_TRUE(page.IsTicked(CGeneralPageModel::kTags));
    EXPECT_FALSE(page.IsTicked(CGeneralPageModel::kContent));
    EXPECT_TRUE(page.IsTicked(CGeneralPageModel::kPrecise));
    page.Apply();
    EXPECT_EQ(Stored("CompareMethods"), 5);
    EXPECT_EQ(Stored("CheckUpdate"), 1);
}

TEST_F(OptionsPagesTest, DurationExampleShowsTheRangeAThreeMinuteSongMeets) {
    const struct {
        int32_t share;
        const char16_t* text;
    } cases[] = {
        {0, u"Durations compared with a 3:00 song (any - any)"},
        {1, u"Durations compared with a 3:00 song (almost any - almost any)"},
        {9, u"Durations compared with a 3:00 song (almost any - almost any)"},
        {10, u"Durations compared with a 3:00 song (0:18 - 30:00)"},
        {70, u"Durations compared with a 3:00 song (2:06 - 4:17)"},
        {99, u"Durations compared with a 3:00 song (2:58 - 3:01)"},
        {100, u"Durations compared with a 3:00 song (3:00 - 3:00)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGeneralPageModel::DurationExample(c.share), c.text) << c.share;
    }
}

TEST_F(OptionsPagesTest, NetworkEnablingNeverOpensAPortBehindAProxy) {
    const struct {
        bool useProxy, openPort;
        NetworkControlStates states;
    } cases[] = {
        {true, true, {true, true, false, false, false}},
        {true, false, {true, true, false, false, false}},
        {false, true, {false, false, true, true, true}},
        {false, false, {false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useProxy << c.openPort);
        const NetworkControlStates s = CNetworkPageModel::ControlStates(c.useProxy, c.openPort);
        EXPECT_EQ(s.proxyHost, c.states.proxyHost);
        EXPECT_EQ(s.proxyPort, c.states.proxyPort);
        EXPECT_EQ(s.openPortBox, c.states.openPortBox);
        EXPECT_EQ(s.openPortTicked, c.states.openPortTicked);
        EXPECT_EQ(s.listenPort, c.states.listenPort);
    }
}

TEST_F(OptionsPagesTest, PortTextsAreReadLikeANumericEdit) {
    const struct {
        const char16_t* text;
        int32_t port;
        bool usable;
    } cases[] = {
        {u"9699", 9699, true},    {u"80x", 80, true},
        {u"", 0, false},          {u"abc", 0, false},
        {u" 42", 42, true},       {u"65535", 65535, true},
        {u"65536", 65536, false}, {u"-1", -1, false},
        {u"0", 0, false},         {u"99999999999", INT_MAX, false},
    };
    for (const auto& c : cases) {
        const std::u16string text = c.text;
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(CNetworkPageModel::ParsePort(c.text), c.port);
        EXPECT_EQ(CNetworkPageModel::IsUsablePort(c.port), c.usable);
    }
}

TEST_F(OptionsPagesTest, NetworkPagePrefillsTheSystemProxyOnlyWhenNoneIsStored) {
    const ProxyEnvironment proxy("http://user:secret@proxy.lan:8080/");
    CNetworkPageModel page;
    page.Load();
    EXPECT_EQ(page.proxyHost, u"proxy.lan");
    EXPECT_EQ(page.proxyPort, 8080);
    EXPECT_FALSE(page.useProxy);
    // Confirming keeps the prefilled proxy, still unused.
    page.Apply();
    EXPECT_EQ(CConfig::GetString("NetProxy", u"?"), u"proxy.lan");
    EXPECT_EQ(Stored("NetProxyPort"), 8080);
    EXPECT_EQ(Stored("NetUseProxy"), 0);
    EXPECT_EQ(Stored("NetTcpPort"), 9699);
    EXPECT_EQ(Stored("NetAutologin"), 1);

    CConfig::SetString("NetProxy", u"own.host");
    CConfig::SetInt32("NetProxyPort", 3000);
    page.Load();
    EXPECT_EQ(page.proxyHost, u"own.host");
    EXPECT_EQ(page.proxyPort, 3000);

    // A proxy in use with an empty host is what the user chose: nothing is filled in.
    CConfig::SetString("NetProxy", u"");
    CConfig::SetInt32("NetUseProxy", 1);
    page.Load();
    EXPECT_EQ(page.proxyHost, u"");
}

TEST_F(OptionsPagesTest, MiscPageRoundTrip) {
    CMiscPageModel page;
    page.Load();
    EXPECT_TRUE(page.confirmDelete);
    EXPECT_FALSE(page.useMoveFolder);
    page.confirmDelete = false;
    page.moveFolder = u"/music/Doppelt ä";
    page.useMoveFolder = true;
    page.minimizeToTray = true;
    page.Apply();
    CMiscPageModel again;
    again.Load();
    EXPECT_FALSE(again.confirmDelete);
    EXPECT_EQ(again.moveFolder, u"/music/Doppelt ä");
    EXPECT_TRUE(again.useMoveFolder);
    EXPECT_TRUE(again.minimizeToTray);
}

TEST_F(OptionsPagesTest, OnlyShownPagesWrite) {
    const ProxyEnvironment noProxy("");
    COptionsSheetModel sheet;
    EXPECT_TRUE(sheet.Show(COptionsSheetModel::kGeneral));
    EXPECT_FALSE(sheet.Show(COptionsSheetModel::kGeneral)) << "read once";
    sheet.Apply();
    EXPECT_EQ(Stored("CompareMethods"), 15);
    EXPECT_EQ(Stored("SensitivityDuration"), 70);
    for (const char* key : {"NetTcpPort", "NetUseProxy", "ConfirmDelete", "MinimizeToTray"}) {
        EXPECT_EQ(Stored(key), kUnset) << key;
    }
    std::vector<uint8_t> decoders;
    EXPECT_FALSE(CConfig::GetData(decoders) && !decoders.empty());

    // A page keeps what the user set while the sheet is open, even when it is shown again.
    COptionsSheetModel second;
    second.Show(COptionsSheetModel::kMisc);
    second.misc.minimizeToTray = true;
    EXPECT_FALSE(second.Show(COptionsSheetModel::kMisc));
    EXPECT_TRUE(second.misc.minimizeToTray);
    second.Apply();
    EXPECT_EQ(Stored("MinimizeToTray"), 1);
    EXPECT_EQ(Stored("NetTcpPort"), kUnset);
}

} // namespace
