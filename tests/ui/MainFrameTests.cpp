/*
 * Checks how the main frame restores a saved window placement and language from a portable
 * configuration. Each parameterised case writes its values through Save, builds the program parts,
 * then checks what LoadWindowSettings reports and how OpenMainFrame shows the window. The fixture
 * gives every case a fresh temporary folder with two language files and initialises the translator
 * and configuration there. A second test opens a window from an oversized saved rectangle, closes
 * it, and checks that the stored edges match the geometry that was shown.
 */
#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One case: the edges and flag as written to the configuration, the saved language, and the
// expected outcomes.
struct Placement {
    const char* name;
    int left, top, right, bottom, maximized;
    const char16_t* language;
    bool usable;             // LoadWindowSettings succeeds
    const char16_t* current; // the language made current
};

// Lets gtest print a parameter by its name in failure output instead of as raw bytes.
void PrintTo(const Placement& placement, std::ostream* out) {
    *out << placement.name;
}

class MainFramePlacementTest : public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override {
        // An empty path would make the locale folder resolve to /Locale at the filesystem root.
        ASSERT_FALSE(m_folder.Path().empty());
        const std::string locale = m_folder.Path() + "/Locale";
        std::filesystem::create_directories(locale);
        for (const char* name : {"English", "Testish"}) {
            // Each file starts with a UTF-8 byte order mark and uses CRLF line ends, with one
            // section named after the language and one RESULTS entry.
            const std::string text =
                "\xEF\xBB\xBF[" + std::string(name) + "]\r\nRESULTS = \"" + name + "\"\r\n";
            ASSERT_EQ(kes::ReplaceFileAtomically(locale + "/" + name + ".lng", text), 0);
        }
        ASSERT_EQ(CTranslator::InitAt(locale), S_OK);
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())), S_OK);
    }
    // Closes the configuration and resets the translator, both static state, so the next parameter
    // does not inherit them.
    void TearDown() override {
        CConfig::Close();
        CTranslator::ResetForTesting();
    }

    static void Save(const Placement& p) {
        ASSERT_EQ(CConfig::SetInt32("WindowLeft", p.left), S_OK);
        ASSERT_EQ(CConfig::SetInt32("WindowTop", p.top), S_OK);
        ASSERT_EQ(CConfig::SetInt32("WindowRight", p.right), S_OK);
        ASSERT_EQ(CConfig::SetInt32("WindowBottom", p.bottom), S_OK);
        ASSERT_EQ(CConfig::SetInt32("WindowMaximized", p.maximized), S_OK);
        ASSERT_EQ(CConfig::SetString("Language", p.language), S_OK);
    }

    static std::u16string CurrentLanguage() {
        std::vector<std::u16string> names;
        int current = -1;
        CTranslator::GetLanguages(names, current);
        // A current index of -1 means no language is current and gives an empty string instead of
        // indexing names.
        return current >= 0 ? names[static_cast<size_t>(current)] : std::u16string();
    }

    TempFolder m_folder;
};

TEST_P(MainFramePlacementTest, UsesTheSavedPlacementOnlyWhenItMeetsAScreen) {
    const Placement& p = GetParam();
    Save(p);
    CPostRegistry registry;
    CEngine engine(EngineSetup{});
    CProgramParts parts(registry, engine);
    CMainFrame& frame = parts.Frame();

    QRect rect;
    int show = 0;
    EXPECT_EQ(frame.LoadWindowSettings(rect, show), p.usable ? S_OK : E_FAIL);
    // The unknownLanguage and noLanguage cases expect English to be current instead of the saved
    // name.
    EXPECT_EQ(CurrentLanguage(), std::u16string(p.current));

    // Started with the normal show command: a saved maximised state counts only with a usable rectangle.
    ASSERT_TRUE(OpenMainFrame(frame, kShowNormal));
    QMainWindow* window = frame.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrovane"));
    EXPECT_EQ(window->objectName(), QStringLiteral("MainFrame"));
    // Rebuilds a QRect from right and bottom edges that lie one past the window: onScreen gives x
    // 10, y 20, width 400, height 300.
    const QRect saved(p.left, p.top, p.right - p.left, p.bottom - p.top);
    // justPastTheEdge starts at x 800, one past the last column of the 800-wide screen, so it
    // meets no screen; partlyOnScreen reaches x 99 and y 99 and so counts.
    if (p.usable) {
        EXPECT_EQ(show, p.maximized != 0 ? kShowMaximized : kShowNormal);
        EXPECT_EQ(window->isMaximized(), p.maximized != 0);
        // normalGeometry is compared, so a maximised window must still keep the saved rectangle
        // for when it is restored.
        EXPECT_EQ(window->normalGeometry(), saved);
    } else {
        // offEveryScreen saves a maximised flag, yet an unusable rectangle must open the window
        // normal and on the primary screen.
        EXPECT_FALSE(window->isMaximized());
        EXPECT_NE(window->geometry(), saved);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().intersects(window->geometry()));
        EXPECT_FALSE(window->geometry().isEmpty());
    }
}

// The offscreen test screen is 800 x 800 at the origin. Rectangles are left, top, right, bottom.
INSTANTIATE_TEST_SUITE_P(
    Placements, MainFramePlacementTest,
    ::testing::Values(Placement{"onScreen", 10, 20, 410, 320, 0, u"Testish", true, u"Testish"},
                      Placement{"onScreenMaximized", 10, 20, 410, 320, 1, u"Testish", true, u"Testish"},
                      Placement{"partlyOnScreen", -300, -200, 100, 100, 0, u"Testish", true, u"Testish"},
                      Placement{"offEveryScreen", 5000, 5000, 5800, 5600, 1, u"Testish", false, u"Testish"},
                      Placement{"justPastTheEdge", 800, 0, 1200, 300, 0, u"Testish", false, u"Testish"},
                      Placement{"empty", 0, 0, 0, 0, 0, u"Testish", false, u"Testish"},
                      Placement{"upsideDown", 400, 300, 10, 20, 0, u"Testish", false, u"Testish"},
                      Placement{"unknownLanguage", 10, 20, 410, 320, 0, u"Klingon", true, u"English"},
                      Placement{"noLanguage", 10, 20, 410, 320, 0, u"", true, u"English"}),
    [](const ::testing::TestParamInfo<Placement>& param) { return std::string(param.param.name); });

} // namespace

namespace {

// A saved rectangle larger than a window can be is cut to the part on its screen, so the window opens
// where it was, and the close saves what was shown, not a window off every screen.
TEST(MainFramePlacementSaveTest, AnOversizedPlacementOpensOnItsScreenAndIsSavedAsShown) {
    TempFolder folder;
    CConfig::InitPortableAt(kes::Utf8ToUtf16(folder.Path()));
    // The saved width, right minus left, is 4,000,000,000, beyond the range of a 32-bit int.
    for (const auto& [key, value] : {std::pair{"ShowWelcome", 1},
                                     {"CheckUpdate", 0},
                                     {"WindowLeft", -2000000000},
                                     {"WindowTop", 20},
                                     {"WindowRight", 2000000000},
                                     {"WindowBottom", 2000000000}}) {
        CConfig::SetInt32(key, value);
    }
    QRect shown;
    {
        CPostRegistry registry;
        CEngine engine(EngineSetup{});
        CProgramParts parts(registry, engine);
        CMainFrame& frame = parts.Frame();
        ASSERT_TRUE(OpenMainFrame(frame, kShowNormal));
        // Lets queued events run before the geometry is read.
        QApplication::processEvents();
        shown = frame.Window()->normalGeometry();
        // The close and the events after it write the placement back; the enclosing block then
        // destroys the parts before the configuration is read.
        frame.Close();
        QApplication::processEvents();
    }
    // availableGeometry leaves out areas the desktop reserves, so the shown size must fit inside
    // it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.intersects(shown) && shown.width() <= area.width() && shown.height() <= area.height())
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_EQ(CConfig::GetInt32("WindowLeft", 0), shown.left());
    EXPECT_EQ(CConfig::GetInt32("WindowTop", 0), shown.top());
    // The stored right is left plus width, one past QRect::right(), matching how the parameterised
    // test rebuilds rectangles.
    EXPECT_EQ(CConfig::GetInt32("WindowRight", 0), shown.left() + shown.width());
    EXPECT_EQ(CConfig::GetInt32("WindowBottom", 0), shown.top() + shown.height());
    // With no fixture here, the configuration is closed by hand.
    CConfig::Close();
}

} // namespace
