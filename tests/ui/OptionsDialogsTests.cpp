// The options sheet and the rearrange and automark dialogs as a user drives them, offscreen.
#include "app/Config.h"
#include "engine/EngineParts.h"
#include "plugins/Externals.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/FrameDialogs.h"
#include "ui/PostRegistry.h"
#include "ui/WidgetHelpers.h"
#include "ui/dialogs/CriteriaDialogs.h"
#include "ui/dialogs/OptionsSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A default no test stores, so "never written" can be told apart from any stored value, 0
// included.
constexpr int32_t kUnset = -12345;

int32_t Stored(const char* key) {
    return CConfig::GetInt32(key, kUnset);
}

// Controls are found by the object name that ControlName gives for the id. A missing control is
// reported with its id, and null is returned.
template <class T> T* Control(const QWidget& root, int id) {
    T* control = root.findChild<T*>(ControlName(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// The existing text is selected first so that typing replaces it through real key events, and the
// edit's change handlers run. Empty text types nothing, so Backspace deletes the selection.
void TypeInto(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    QTest::keyClicks(&edit, text);
    if (text.isEmpty()) {
        QTest::keyClick(&edit, Qt::Key_Backspace);
    }
}

// A sheet shown on its first page, with the cache clearing counted and confirmed without a box.
class OptionsSheetTest : public ::testing::Test {
protected:
    // Each Open builds a new sheet, replacing and destroying the previous one. The hooks count
    // cache clears and confirm without a message box.
    void Open() {
        OptionsHooks hooks;
        hooks.clearCache = [this] {
            ++m_cleared;
            return S_OK;
        };
        hooks.confirmClearCache = [](QWidget*) { return true; };
        m_sheet = std::make_unique<COptionsSheet>(nullptr, std::move(hooks));
        m_sheet->show();
    }
    void ShowPage(int page) { m_sheet->Tabs()->setCurrentIndex(page); }

    SettingsAndEnglish m_settings;
    std::unique_ptr<COptionsSheet> m_sheet;
    int m_cleared = 0;
};

TEST_F(OptionsSheetTest, CancelWritesNothingButAClearedCacheStaysCleared) {
    CConfig::SetInt32("SensitivityTags", 60);
    Open();
    // Clear cache runs the hook at once, before OK or Cancel.
    QTest::mouseClick(Control<QPushButton>(*m_sheet, 32784), Qt::LeftButton);
    Control<QSlider>(*m_sheet, 1014)->setValue(20);
    Control<QCheckBox>(*m_sheet, 1080)->click();
    // Pages 1 to 3 are visited so that they load, yet cancelling must still store nothing from any
    // of them.
    for (int page = 1; page < 4; ++page) {
        ShowPage(page);
    }
    Control<QCheckBox>(*m_sheet, 1095)->click();
    m_sheet->reject();
    // One clear is counted although the sheet was cancelled.
    EXPECT_EQ(m_cleared, 1);
    EXPECT_EQ(Stored("SensitivityTags"), 60);
    for (const char* key : {"CompareMethods", "CheckUpdate", "NetTcpPort", "MinimizeToTray"}) {
        EXPECT_EQ(Stored(key), kUnset) << key;
    }
}

TEST_F(OptionsSheetTest, GeneralPageShowsAndStoresPercent) {
    CConfig::SetInt32("SensitivityContent", 33);
    Open();
    EXPECT_EQ(Control<QSlider>(*m_sheet, 1013)->value(), 33);
    // The label shows the slider value with a percent sign.
    EXPECT_EQ(Control<QLabel>(*m_sheet, 1015)->text(), QStringLiteral("33%"));
    EXPECT_EQ(Control<QLabel>(*m_sheet, 1104)->text(),
              QStringLiteral("Durations compared with a 3:00 song (2:06 - 4:17)"));
    // Moving slider 1019 to 100 narrows the compared range to exactly the song's own 3:00.
    Control<QSlider>(*m_sheet, 1019)->setValue(100);
    EXPECT_EQ(Control<QLabel>(*m_sheet, 1104)->text(),
              QStringLiteral("Durations compared with a 3:00 song (3:00 - 3:00)"));

    // Unticking a method greys its slider and label; unticking all stores 0.
    for (const int box : {1080, 1078, 1079, 1081}) {
        Control<QCheckBox>(*m_sheet, box)->click();
    }
    EXPECT_FALSE(Control<QSlider>(*m_sheet, 1017)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(*m_sheet, 1018)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(*m_sheet, 1104)->isEnabled());
    m_sheet->accept();
    EXPECT_EQ(Stored("CompareMethods"), 0);
    EXPECT_EQ(Stored("SensitivityContent"), 33);
    EXPECT_EQ(Stored("SensitivityDuration"), 100);
    // Only the page that was shown wrote.
    for (const char* key : {"NetTcpPort", "NetUseProxy", "ConfirmDelete", "UseMoveFolder"}) {
        EXPECT_EQ(Stored(key), kUnset) << key;
    }
}

TEST_F(OptionsSheetTest, ProxyBoxTakesTheListeningPortAway) {
    CConfig::SetInt32("NetOpenTcpPort", 1);
    // A non-empty stored proxy host keeps the dialog from prefilling a system proxy.
    CConfig::SetString("NetProxy", u"stored.host"); // no system proxy prefill
    Open();
    ShowPage(1);
    auto* useProxy = Control<QCheckBox>(*m_sheet, 1063);
    auto* openPort = Control<QCheckBox>(*m_sheet, 1065);
    auto* listenPort = Control<QLineEdit>(*m_sheet, 1066);
    EXPECT_TRUE(openPort->isChecked());
    EXPECT_TRUE(listenPort->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(*m_sheet, 1062)->isEnabled());

    // Ticking the proxy unticks and disables the open-port box and its port edit, and enables the
    // proxy host and port edits.
    useProxy->click();
    EXPECT_FALSE(openPort->isChecked());
    EXPECT_FALSE(openPort->isEnabled());
    EXPECT_FALSE(listenPort->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(*m_sheet, 1062)->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(*m_sheet, 1064)->isEnabled());

    // Unticking the proxy enables the open-port box again, but it stays unticked, so its port edit
    // stays disabled.
    useProxy->click();
    EXPECT_TRUE(openPort->isEnabled());
    EXPECT_FALSE(openPort->isChecked());
    EXPECT_FALSE(listenPort->isEnabled());
}

TEST_F(OptionsSheetTest, PortsAreStoredAsTypedWithAWarningOutOfRange) {
    CConfig::SetInt32("NetOpenTcpPort", 1);
    CConfig::SetString("NetProxy", u"stored.host");
    const struct {
        const char* text;
        int32_t stored;
        bool warned;
    } cases[] = {{"80x", 80, false}, {"", 0, true}, {"70000", 70000, true}, {"65535", 65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new sheet for each case keeps an earlier case's warning or text from carrying over.
        Open();
        ShowPage(1);
        TypeInto(*Control<QLineEdit>(*m_sheet, 1066), QString::fromLatin1(c.text));
        const auto warnings = m_sheet->Tabs()->widget(1)->findChildren<QLabel*>();
        // A warning is any visible label on the network page whose text mentions 65535.
        const bool warned = std::any_of(warnings.begin(), warnings.end(), [](const QLabel* label) {
            return label->isVisible() && label->text().contains(QStringLiteral("65535"));
        });
        EXPECT_EQ(warned, c.warned);
        m_sheet->accept();
        EXPECT_EQ(Stored("NetTcpPort"), c.stored);
    }
}

TEST_F(OptionsSheetTest, MiscFolderFollowsItsBox) {
    Open();
    ShowPage(2);
    auto* folder = Control<QLineEdit>(*m_sheet, 1093);
    // The folder edit and its browse button stay disabled until box 1094 is ticked.
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*m_sheet, 1089)->isEnabled());
    Control<QCheckBox>(*m_sheet, 1094)->click();
    EXPECT_TRUE(folder->isEnabled());
    TypeInto(*folder, QStringLiteral("/srv/music/moved"));
    m_sheet->accept();
    EXPECT_EQ(CConfig::GetString("MoveFolder", u""), u"/srv/music/moved");
    EXPECT_EQ(Stored("UseMoveFolder"), 1);
    EXPECT_EQ(Stored("CompareMethods"), 15) << "the first page was shown too";
}

// The program's dialogs open the real sheet, whose Clear cache empties the engine's cache (and with it the
// ignored pairs) at once, although the sheet is then cancelled.
TEST_F(OptionsSheetTest, ProgramDialogsClearTheEnginesCache) {
    // The engine starts with one ignored pair, which clearing the cache must remove.
    CEngine engine(EngineSetup{});
    ASSERT_EQ(engine.Init(), S_OK);
    ASSERT_EQ(PartsOf(engine).comparer.AddIgnore(u"/m/a.mp3", u"/m/b.mp3"), S_OK);
    ASSERT_TRUE(PartsOf(engine).comparer.IsIgnored(u"/m/a.mp3", u"/m/b.mp3"));
    CPostRegistry registry;
    CProgramDialogs dialogs(engine, registry);
    bool asked = false;
    // ShowOptions blocks in the sheet's modal loop, so the sheet is driven from a queued callback.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<COptionsSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        // This second callback is queued before the click because the click blocks in the
        // confirmation box's own loop, where the callback then answers Yes.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = true;
            box->button(QMessageBox::Yes)->click();
        });
        Control<QPushButton>(*sheet, 32784)->click();
        sheet->reject();
    });
    // A cancelled sheet makes ShowOptions return false.
    EXPECT_FALSE(dialogs.ShowOptions(nullptr));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(PartsOf(engine).comparer.IsIgnored(u"/m/a.mp3", u"/m/b.mp3"));
}

// The decoders page over the real plug-in host with the test decoders.
class DecodersSheetTest : public PluginHostTest {
protected:
    void OpenOnDecoders() {
        // Empty hooks, so clearing the cache plays no part here. Page 3 is the decoders page.
        m_sheet = std::make_unique<COptionsSheet>(nullptr, OptionsHooks{});
        m_sheet->show();
        m_sheet->Tabs()->setCurrentIndex(3);
        m_list = Control<QTreeWidget>(*m_sheet, 1098);
    }
    void Select(int row) { m_list->setCurrentItem(m_list->topLevelItem(row)); }
    // Reads the decoder order as the host keeps it, independent of the sheet's list.
    std::vector<std::u16string> HostNames() {
        std::vector<DecoderRow> rows;
        CExternals::GetDecoderRows(rows);
        std::vector<std::u16string> names;
        for (const DecoderRow& row : rows) {
            names.emplace_back(row.info.name);
        }
        return names;
    }

    std::unique_ptr<COptionsSheet> m_sheet;
    QTreeWidget* m_list = nullptr;
};

TEST_F(DecodersSheetTest, NoDecodersLeavesEverythingDisabled) {
    Load();
    OpenOnDecoders();
    EXPECT_EQ(m_list->topLevelItemCount(), 0);
    EXPECT_FALSE(Control<QToolButton>(*m_sheet, 1090)->isEnabled());
    EXPECT_FALSE(Control<QToolButton>(*m_sheet, 1089)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(*m_sheet, 1099)->isEnabled());
    // With no row selected, Space changes nothing.
    QTest::keyClick(m_list, Qt::Key_Space); // nothing selected: nothing happens
    m_sheet->accept();
    std::vector<uint8_t> value;
    // Accepting with no decoders leaves the stored data empty.
    CConfig::GetData(value);
    EXPECT_TRUE(value.empty());
}

TEST_F(DecodersSheetTest, ArrowsFollowTheSelectionAndCancelChangesNothing) {
    Install("multi");
    Load();
    const std::vector<std::u16string> before = HostNames();
    OpenOnDecoders();
    // The "multi" add-on gives five decoder rows.
    ASSERT_EQ(m_list->topLevelItemCount(), 5);
    auto* up = Control<QToolButton>(*m_sheet, 1090);
    auto* down = Control<QToolButton>(*m_sheet, 1089);
    auto* extensions = Control<QLineEdit>(*m_sheet, 1099);

    Select(0);
    // Up is disabled on the first row and down on the last.
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    EXPECT_TRUE(extensions->isEnabled());
    Select(4);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());

    // Moving the last row up puts it at row 3, and it stays selected.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(m_list->currentItem(), m_list->topLevelItem(3)) << "the moved row stays selected";
    EXPECT_EQ(m_list->topLevelItem(3)->text(0), QString::fromStdU16String(before[4]));
    // The extensions edit writes into column 2 of the current row, and Space unticks that row.
    TypeInto(*extensions, QStringLiteral("xyz"));
    EXPECT_EQ(m_list->topLevelItem(3)->text(2), QStringLiteral("xyz"));
    QTest::keyClick(m_list, Qt::Key_Space);
    EXPECT_EQ(m_list->topLevelItem(3)->checkState(0), Qt::Unchecked);

    m_sheet->reject();
    // Cancel leaves the host's order as it was before the sheet opened.
    EXPECT_EQ(HostNames(), before);
    std::vector<uint8_t> value;
    // This passes when no data is stored or the stored data is empty.
    EXPECT_FALSE(CConfig::GetData(value) && !value.empty());
}

TEST_F(DecodersSheetTest, OkAppliesTheListToTheHost) {
    Install("multi");
    Load();
    OpenOnDecoders();
    Select(1);
    // Moving row 1 up makes it the first row, whose name is kept for comparing after OK.
    QTest::mouseClick(Control<QToolButton>(*m_sheet, 1090), Qt::LeftButton);
    const QString first = m_list->topLevelItem(0)->text(0);
    // Emptying the extensions of the moved row must reach the host as an empty list.
    TypeInto(*Control<QLineEdit>(*m_sheet, 1099), QString());
    m_sheet->accept();
    std::vector<DecoderRow> rows;
    CExternals::GetDecoderRows(rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(QString::fromStdU16String(rows[0].info.name), first);
    EXPECT_EQ(std::u16string(rows[0].info.extensions), u"");
}

class CriteriaDialogsTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_settings;
};

// Collects the list's item texts in row order.
QStringList Texts(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts << list.item(i)->text();
    }
    return texts;
}

TEST_F(CriteriaDialogsTest, RearrangeShowsTheStoredOrderAndSavesTheNewOne) {
    const struct {
        const char16_t* stored;
        QStringList shown;
    } cases[] = {
        {u"3,1,2,5,4",
         {QStringLiteral("Duration"), QStringLiteral("Bitrate"), QStringLiteral("Size"),
          QStringLiteral("Group"), QStringLiteral("Tags")}},
        {u"1,1,2,3,4",
         {QStringLiteral("Bitrate"), QStringLiteral("Size"), QStringLiteral("Duration"),
          QStringLiteral("Tags"), QStringLiteral("Group")}},
    };
    for (const auto& c : cases) {
        CConfig::SetString("ArrangeOrder", c.stored);
        CRearrangeDlg dialog(nullptr);
        EXPECT_EQ(Texts(*dialog.Criteria()->List()), c.shown);
    }

    CConfig::SetString("ArrangeOrder", u"3,1,2,5,4");
    {
        CRearrangeDlg dialog(nullptr);
        dialog.Criteria()->List()->setCurrentRow(0);
        // On the top row the up button is disabled. Down is then clicked, and the dialog is
        // cancelled.
        EXPECT_FALSE(Control<QToolButton>(dialog, 1090)->isEnabled());
        QTest::mouseClick(Control<QToolButton>(dialog, 1089), Qt::LeftButton);
        dialog.reject();
    }
    EXPECT_EQ(CConfig::GetString("ArrangeOrder", u""), u"3,1,2,5,4") << "Cancel saves nothing";
    CRearrangeDlg dialog(nullptr);
    // The last row, Tags, cannot move down. Moving it up puts it above Group, giving 3,1,2,4,5.
    dialog.Criteria()->List()->setCurrentRow(4);
    EXPECT_FALSE(Control<QToolButton>(dialog, 1089)->isEnabled());
    QTest::mouseClick(Control<QToolButton>(dialog, 1090), Qt::LeftButton);
    dialog.accept();
    EXPECT_EQ(dialog.Order(), (CriteriaOrder{3, 1, 2, 4, 5}));
    EXPECT_EQ(CConfig::GetString("ArrangeOrder", u""), u"3,1,2,4,5");
    // The rearrange dialog writes only ArrangeOrder and leaves the automark order unset.
    EXPECT_EQ(CConfig::GetString("AutomarkOrder", u"none"), u"none");
}

TEST_F(CriteriaDialogsTest, AutomarkKeepsAThresholdOfAnUntickedMethod) {
    CConfig::SetInt32("AutomarkPrecise", 64);
    CAutomarkDlg dialog(nullptr);
    // Box 1080 starts unticked and its slider 1014 disabled, while the stored precise threshold of
    // 64 shows on slider 1017.
    EXPECT_FALSE(Control<QCheckBox>(dialog, 1080)->isChecked());
    EXPECT_FALSE(Control<QSlider>(dialog, 1014)->isEnabled());
    EXPECT_EQ(Control<QSlider>(dialog, 1017)->value(), 64);

    // Clicking box 1079 disables slider 1017 and label 1018. The stored 64 must still be kept on
    // OK.
    Control<QCheckBox>(dialog, 1079)->click();
    EXPECT_FALSE(Control<QSlider>(dialog, 1017)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(dialog, 1018)->isEnabled());
    Control<QSlider>(dialog, 1013)->setValue(73);
    EXPECT_EQ(Control<QLabel>(dialog, 1015)->text(), QStringLiteral("73%"));
    dialog.accept();
    EXPECT_EQ(dialog.Rules().methods, 2u);
    // The slider's 73 percent becomes 0.73 in the rules.
    EXPECT_FLOAT_EQ(dialog.Rules().content, 0.73f);
    EXPECT_EQ(Stored("AutomarkMethod"), 2);
    EXPECT_EQ(Stored("AutomarkContent"), 73);
    EXPECT_EQ(Stored("AutomarkPrecise"), 64);
    // Tags was never set, so 90 is what the dialog stores for it. The order is stored as
    // 1,2,3,4,5.
    EXPECT_EQ(Stored("AutomarkTags"), 90);
    EXPECT_EQ(CConfig::GetString("AutomarkOrder", u""), u"1,2,3,4,5");
}

} // namespace
