// The network tab and the dialogs of the network, the welcome page and the update check, offscreen.
#include "app/Config.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/plugins/PluginTestSupport.h"
#include "ui/HtmlCtrl.h"
#include "ui/NetworkView.h"
#include "ui/PostRegistry.h"
#include "ui/core/FrameNetwork.h"
#include "ui/core/NetViewModel.h"
#include "ui/dialogs/NetAnswersDlg.h"
#include "ui/dialogs/NetJoinDlg.h"
#include "ui/dialogs/UpdateDlg.h"
#include "ui/dialogs/WelcomeDlg.h"
#include "ui/screens/StandingNetwork.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

class NetDialogsTest : public PluginHostTest {};

// Controls are found by object name "ctl" followed by the id, e.g. 1076 gives "ctl1076". A missing
// control is reported with its id, but the test goes on and null is returned.
template <typename T> T* Find(QWidget& root, int id) {
    T* control = root.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

TEST_F(NetDialogsTest, JoinIsLockedUntilConsentAndCancelWritesNothing) {
    // Both spellings of the proxy variable are cleared so that the first dialog starts with no
    // system proxy to prefill.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    {
        // The dialog lives in its own scope, so it is destroyed before the configuration is read
        // below.
        CNetJoinDlg dialog(nullptr);
        auto* ok = Find<QPushButton>(dialog, 1);
        auto* participate = Find<QCheckBox>(dialog, 1076);
        auto* openPort = Find<QCheckBox>(dialog, 1066);
        auto* useProxy = Find<QCheckBox>(dialog, 1063);
        // OK stays locked until the participation box is ticked. The proxy box is also disabled
        // before consent.
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(useProxy->isEnabled());
        participate->setChecked(true);
        EXPECT_TRUE(ok->isEnabled());
        // The open-port box is ticked first, so the next step shows that ticking the proxy both
        // unticks it and disables it.
        openPort->setChecked(true);
        useProxy->setChecked(true);
        EXPECT_FALSE(openPort->isChecked());
        EXPECT_FALSE(openPort->isEnabled());
        EXPECT_TRUE(Find<QLineEdit>(dialog, 1062)->isEnabled());
        Find<QLineEdit>(dialog, 1062)->setText(QStringLiteral("proxy.lan"));
        // After rejecting, both keys below still give back the defaults passed in (-1 and "none"),
        // which shows nothing was stored.
        dialog.reject();
    }
    EXPECT_EQ(CConfig::GetInt32("NetUseProxy", -1), -1);
    EXPECT_EQ(CConfig::GetString("NetProxy", u"none"), u"none");

    setenv("http_proxy", "http://cache.lan:8080/", 1);
    {
        CNetJoinDlg dialog(nullptr);
        // The system proxy is offered when none is set up.
        EXPECT_TRUE(Find<QCheckBox>(dialog, 1063)->isChecked());
        EXPECT_EQ(Find<QLineEdit>(dialog, 1062)->text(), QStringLiteral("cache.lan"));
        EXPECT_EQ(Find<QLineEdit>(dialog, 1064)->text(), QStringLiteral("8080"));
        Find<QCheckBox>(dialog, 1076)->setChecked(true);
        // The port field is emptied before accepting, and an empty port is stored as 0.
        Find<QLineEdit>(dialog, 1064)->setText(QString());
        dialog.accept();
        // A result of 1 is QDialog::Accepted.
        EXPECT_EQ(dialog.result(), 1);
    }
    // The variable is cleared again so that later tests see no system proxy.
    unsetenv("http_proxy");
    EXPECT_EQ(CConfig::GetInt32("NetUseProxy", -1), 1);
    EXPECT_EQ(CConfig::GetString("NetProxy", u""), u"cache.lan");
    EXPECT_EQ(CConfig::GetInt32("NetProxyPort", -1), 0);
    // The open port is stored as 0 because the ticked proxy took it away. The listening port key
    // is never written.
    EXPECT_EQ(CConfig::GetInt32("NetOpenTcpPort", -1), 0);
    EXPECT_EQ(CConfig::GetInt32("NetTcpPort", -1), -1);
}

// Only the title, artist and album come from the chosen answer. The comment, year, track and genre
// read from the side-car must come back unchanged after Apply.
TEST_F(NetDialogsTest, CopyAllThenApplyWritesOnlyTheAnswersFields) {
    Install("tagger");
    Load();
    const std::string song = WriteFile("song.mp3", "audio");
    // The side-car keeps one "n=value" line per tag. These fill the dialog's current fields before
    // any answer is copied.
    WriteFile("song.mp3.tags", "1=Old title\n2=Old artist\n3=Same album\n4=1999\n5=7\n6=a comment\n7=Jazz\n");
    // Two answers are offered, so the test can check that the first one, not the second, is
    // picked.
    std::vector<NetAnswer> answers{{3, u"New artist", u"New title", u"Same album"}, {1, u"X", u"Y", u"Z"}};
    CNetAnswersDlg dialog(kes::Utf8ToUtf16(song), answers, nullptr);
    ASSERT_TRUE(dialog.Load());
    EXPECT_EQ(Find<QLineEdit>(dialog, 1039)->text(), QStringLiteral("a comment"));
    EXPECT_EQ(Find<QComboBox>(dialog, 1051)->currentText(), QStringLiteral("Jazz"));
    // The first answer is chosen at once.
    EXPECT_EQ(Find<QLabel>(dialog, 1036)->text(), QStringLiteral("New artist"));
    // Edit boxes and the genre combo use 24-pixel fonts, while the answer label and the link use
    // 16.
    EXPECT_EQ(Find<QLineEdit>(dialog, 1031)->font().pixelSize(), 24);
    EXPECT_EQ(Find<QComboBox>(dialog, 1051)->font().pixelSize(), 24);
    EXPECT_EQ(Find<QLabel>(dialog, 1036)->font().pixelSize(), 16);
    auto* link = Find<QLabel>(dialog, 1052);
    EXPECT_EQ(link->font().pixelSize(), 16);
    EXPECT_FALSE(link->font().underline()) << "underlined only under the pointer";
    // A synthetic enter event reaches the label's enter handler, which turns the underline on
    // without a real pointer.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    dialog.CopyAll();
    dialog.Apply();
    EXPECT_EQ(dialog.result(), 1);

    // The tags are read back through fresh taggers, independent of the dialog's own objects.
    CTaggers taggers;
    FieldTexts fields;
    ASSERT_EQ(ReadAnswerFields(taggers, kes::Utf8ToUtf16(song), fields), S_OK);
    // The read-back order puts the comment before the year and track, unlike the side-car's
    // numbering.
    EXPECT_EQ(fields,
              (FieldTexts{u"New title", u"New artist", u"Same album", u"a comment", u"1999", u"7", u"Jazz"}));
}

TEST_F(NetDialogsTest, AnswersNeverCutAFieldTheUserLeftAlone) {
    Install("tagger");
    Load();
    // Longer than any field box: the tagger hands the first 1023 units.
    const std::string comment(1500, 'c');
    const std::string title(1100, 't');
    struct Case {
        const char* name;
        std::function<void(CNetAnswersDlg&)> act;
        const char* title; // expected afterwards; null: the long title as it was
    };
    // Copying nothing, or copying only the artist, must leave the full 1100-character title.
    // Copying all, or copying field 0, replaces it with "New title".
    const Case cases[] = {
        {"nothing copied", [](CNetAnswersDlg&) {}, nullptr},
        {"copy all", [](CNetAnswersDlg& d) { d.CopyAll(); }, "New title"},
        {"copy the title", [](CNetAnswersDlg& d) { d.CopyField(0); }, "New title"},
        {"copy the artist", [](CNetAnswersDlg& d) { d.CopyField(1); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites both files, so no case sees what an earlier Apply wrote.
        const std::string song = WriteFile("long.mp3", "audio");
        const std::string tags = "1=" + title + "\n2=Old artist\n6=" + comment + "\n4=1999\n";
        WriteFile("long.mp3.tags", tags);
        CNetAnswersDlg dialog(kes::Utf8ToUtf16(song), {{3, u"New artist", u"New title", u"New album"}},
                              nullptr);
        ASSERT_TRUE(dialog.Load());
        auto* commentBox = Find<QLineEdit>(dialog, 1039);
        // The comment box is read-only and shows just the first 1023 units of the 1500.
        EXPECT_TRUE(commentBox->isReadOnly());
        EXPECT_EQ(commentBox->text().size(), 1023);
        EXPECT_FALSE(Find<QLineEdit>(dialog, 1035)->isReadOnly());
        c.act(dialog);
        dialog.Apply();

        std::ifstream sidecar(m_dir + "/long.mp3.tags");
        const std::string after((std::istreambuf_iterator<char>(sidecar)), std::istreambuf_iterator<char>());
        // The full 1500-character comment must survive in every case, which shows the shortened
        // box text was not stored.
        EXPECT_NE(after.find("6=" + comment + "\n"), std::string::npos) << "the comment is whole";
        EXPECT_NE(after.find("4=1999\n"), std::string::npos);
        // A null expected title stands for the original long title.
        const std::string wantTitle = c.title != nullptr ? c.title : title;
        EXPECT_NE(after.find("1=" + wantTitle + "\n"), std::string::npos);
    }
}

// A write the tagger refuses (a read-only file, a value the format does not take) keeps the dialog open
// with the message the tag editors give; the user's choices stay for another try.
TEST_F(NetDialogsTest, AFailedApplyKeepsTheAnswersOpenAndSaysSo) {
    Install("tagger");
    Load();
    const std::string song = WriteFile("song.m4a", "audio");
    const std::string sidecar = WriteFile("song.m4a.tags", "1=Old title\n5=7\n");
    CNetAnswersDlg dialog(kes::Utf8ToUtf16(song), {{3, u"New artist", u"New title", u"New album"}}, nullptr);
    QStringList reports;
    dialog.SetReportSink([&reports](const QString& text) { reports << text; });
    ASSERT_TRUE(dialog.Load());
    dialog.CopyAll();
    // The side-car turned into a folder: the test tagger opens it but cannot write it.
    std::filesystem::remove(sidecar);
    std::filesystem::create_directory(sidecar);
    dialog.Apply();
    // A result of 0 means the dialog was not accepted and stays up for another try.
    EXPECT_EQ(dialog.result(), 0) << "still open";
    ASSERT_EQ(reports.size(), 1);
    // The report is the translated TAGS_NOT_WRITTEN text, a newline, and the file's name without
    // its folder.
    EXPECT_EQ(reports[0],
              QString::fromStdU16String(Translate(u"TAGS_NOT_WRITTEN")) + QStringLiteral("\nsong.m4a"));
    // The copied title is still in the box after the failure.
    EXPECT_EQ(Find<QLineEdit>(dialog, 1031)->text(), QStringLiteral("New title"));

    std::filesystem::remove(sidecar);
    // Once the side-car is a file again, the same dialog's Apply succeeds. The report count stays
    // at 1, so success adds no report.
    WriteFile("song.m4a.tags", "1=Old title\n5=7\n");
    dialog.Apply();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(reports.size(), 1);
    CTaggers taggers;
    FieldTexts fields;
    ASSERT_EQ(ReadAnswerFields(taggers, kes::Utf8ToUtf16(song), fields), S_OK);
    EXPECT_EQ(fields[0], u"New title");

    // A file that no tagger opens any more is told the same way.
    std::filesystem::remove(sidecar);
    // The second dialog reports into the same list, so its failure brings the count to 2.
    CNetAnswersDlg gone(kes::Utf8ToUtf16(song), {{3, u"A", u"T", u"L"}}, nullptr);
    gone.SetReportSink([&reports](const QString& text) { reports << text; });
    WriteFile("song.m4a.tags", "1=Old title\n");
    ASSERT_TRUE(gone.Load());
    gone.CopyAll();
    // The side-car is removed after Load and before Apply, so at Apply time no tagger opens the
    // file any more.
    std::filesystem::remove(sidecar);
    gone.Apply();
    EXPECT_EQ(gone.result(), 0);
    EXPECT_EQ(reports.size(), 2);
}

TEST_F(NetDialogsTest, AnswersForAFileNoTaggerTakesCloseAtOnce) {
    // No tagger is installed, so no tagger takes the file.
    Load();
    CNetAnswersDlg dialog(u"/nowhere/song.mp3", {{1, u"A", u"T", u"L"}}, nullptr);
    // Run returns 2 at once for a file no tagger takes, with no dialog shown.
    EXPECT_EQ(dialog.Run(), 2);
}

TEST_F(NetDialogsTest, WelcomePageCallsAndTheBox) {
    // A stored ShowWelcome of 1 shows the box unticked. Ticking it and then OK stores 0.
    CConfig::SetInt32("ShowWelcome", 1);
    CWelcomeDlg dialog(nullptr);
    EXPECT_FALSE(Find<QCheckBox>(dialog, 1096)->isChecked());
    std::vector<QString> opened;
    dialog.Page()->SetOpener([&opened](const QString& address) { opened.push_back(address); });
    // A link with no address, one with an extra "&b" part, and a file: address all do nothing and
    // reach no opener. Only a single encoded address such as https or mailto opens.
    EXPECT_EQ(dialog.Page()->OnLink(QStringLiteral("external:go")), PageAction::None);
    EXPECT_EQ(dialog.Page()->OnLink(QStringLiteral("external:go?https%3A%2F%2Fa.example%2F&b")),
              PageAction::None);
    EXPECT_EQ(dialog.Page()->OnLink(QStringLiteral("external:go?file%3A%2F%2F%2Fetc%2Fpasswd")),
              PageAction::None);
    EXPECT_EQ(dialog.Page()->OnLink(QStringLiteral("external:go?https%3A%2F%2Fa.example%2F")),
              PageAction::Open);
    // A click arrives as the browser's parsed address and must reach the same call.
    Q_EMIT dialog.Page()->anchorClicked(QUrl(QStringLiteral("external:go?mailto%3Aa%40b.example")));
    // The opener receives the decoded addresses in click order, and the mailto address comes
    // through the signal path.
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://a.example/"),
                                            QStringLiteral("mailto:a@b.example")}));
    EXPECT_EQ(dialog.Page()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(dialog.Page()->toPlainText().isEmpty());
    Find<QCheckBox>(dialog, 1096)->setChecked(true);
    // "external:onok" closes the dialog as accepted. Because the box is ticked, ShowWelcome is
    // stored as 0.
    EXPECT_EQ(dialog.Page()->OnLink(QStringLiteral("external:onok")), PageAction::Ok);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(CConfig::GetInt32("ShowWelcome", -1), 0);
}

// Every link of a page, in order.
std::vector<QString> PageLinks(const QTextDocument& document) {
    // Fragments are walked block by block. A link split over several fragments with the same href
    // is kept once, but the same href after a different link is added again.
    std::vector<QString> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && (links.empty() || links.back() != href)) {
                links.push_back(href);
            }
        }
    }
    return links;
}

TEST_F(NetDialogsTest, WelcomePageLinksFollowTheSiteAndMailSettings) {
    // The site and the mail address fill the page's placeholders. The "&" in the address checks
    // that it survives both in the link and in the visible text.
    CConfig::SetString("WebSite", u"https://music.example/help");
    CConfig::SetString("SupportMail", u"desk&co@music.example");
    CWelcomeDlg dialog(nullptr);
    std::vector<QString> opened;
    dialog.Page()->SetOpener([&opened](const QString& address) { opened.push_back(address); });
    for (const QString& link : PageLinks(*dialog.Page()->document())) {
        // Clicks arrive as the browser's parsed address.
        Q_EMIT dialog.Page()->anchorClicked(QUrl(link));
    }
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://music.example/help/tutorial"),
                                            QStringLiteral("https://music.example/help/faq"),
                                            QStringLiteral("https://music.example/help/articles"),
                                            QStringLiteral("mailto:desk&co@music.example")}));
    EXPECT_TRUE(dialog.Page()->toPlainText().contains(QStringLiteral("desk&co@music.example")));
    // No "{{" is left, so every placeholder on the page was filled.
    EXPECT_FALSE(dialog.Page()->toPlainText().contains(QStringLiteral("{{")));
}

TEST_F(NetDialogsTest, UpdateResultsAndLastUpdate) {
    CPostRegistry registry;
    CConfig::SetInt32("LastUpdate", 5);
    CUpdateDlg dialog(registry, std::nullopt, nullptr);
    auto* status = Find<QLabel>(dialog, 1010);
    auto* link = Find<QLabel>(dialog, 1011);
    // Result 2 shows the connection message and leaves LastUpdate at 5. Result 0 also leaves it,
    // and only result 1 shows the link and moves LastUpdate past 5.
    dialog.OnResult(2);
    EXPECT_EQ(status->text(), QString::fromStdU16String(Translate(u"UPDATE_CONNECTION")));
    EXPECT_EQ(CConfig::GetInt32("LastUpdate", 0), 5);
    dialog.OnResult(0);
    EXPECT_EQ(CConfig::GetInt32("LastUpdate", 0), 5);
    dialog.OnResult(1);
    EXPECT_FALSE(link->isHidden());
    EXPECT_GT(CConfig::GetInt32("LastUpdate", 0), 5);
}

TEST_F(NetDialogsTest, ListGrowsOnTopAndTheSelectionFollowsItsSearch) {
    CStandingNetwork network;
    // Search 1 gets an answer at the next line, while search 2 has none.
    network.collector.Register(1, u"/m/one.mp3");
    network.collector.Register(2, u"/m/two.mp3");
    network.collector.Add(1, u"T1", u"A1", u"L1");
    CNetworkView view(network, nullptr);
    std::vector<std::u16string> opened;
    view.SetAnswersOpener(
        [&opened](const std::u16string& path, std::vector<NetAnswer>) { opened.push_back(path); });
    view.resize(800, 300);
    view.Refresh();
    QAbstractItemModel* model = view.List()->model();
    ASSERT_EQ(model->rowCount(), 2);
    // The context menu is asked for before any row is made current, and nothing is shown.
    EXPECT_FALSE(view.ShowContextMenu(QPoint(10, 10)));
    // Before the new searches, rows go newest first, so row 1 is search 1.
    view.List()->setCurrentIndex(model->index(1, 0));
    network.collector.Register(3, u"/m/three.mp3");
    network.collector.Register(4, u"/m/four.mp3");
    view.Refresh();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("/m/four.mp3"));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("4"));
    // Two searches inserted on top move search 1 from row 1 to row 3, and both the current index
    // and the selection follow it.
    EXPECT_EQ(view.List()->currentIndex().row(), 3);
    EXPECT_EQ(view.List()->selectionModel()->selectedRows().front().row(), 3);
    // Enter opens the selected search's answers; a search without answers opens nothing.
    QTest::keyClick(view.List(), Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/m/one.mp3"}));
    view.OpenAnswers(0);
    EXPECT_EQ(opened.size(), 1u);

    // The columns keep their proportions when the list narrows.
    view.show();
    view.resize(500, 300);
    QApplication::processEvents();
    const int narrow = view.List()->columnWidth(1);
    // The path column stays about five times the id column, within 5 pixels.
    EXPECT_NEAR(narrow, 5 * view.List()->columnWidth(0), 5);
    // With the view at 500 wide the bound is 300 * 500 / 1060 + 1, which in integer division is
    // 141 + 1 = 142.
    EXPECT_LT(narrow, 300 * 500 / 1060 + 1);
}

TEST_F(NetDialogsTest, TheTabSaysWhyItIsNotConnectedInEnglish) {
    // The built-in English only; no language files.
    ASSERT_EQ(CTranslator::InitAt(std::filesystem::temp_directory_path() / "kes-no-locale"), S_OK);
    CStandingNetwork network;
    network.standing.failure = NetFailure::PortInUse;
    network.standing.failedPort = 9699;
    CNetworkView view(network, nullptr);
    view.resize(800, 300);
    view.Refresh();
    EXPECT_FALSE(view.Issue()->isHidden());
    // The failed port number is put into the message.
    EXPECT_EQ(view.Issue()->text(), QStringLiteral("Port 9699 is in use by another program."));
    network.standing.failure = NetFailure::None;
    // With no failure, a refresh hides the issue label again.
    view.Refresh();
    EXPECT_TRUE(view.Issue()->isHidden());

    // The reachability level reads as the level words.
    NetStanding working;
    working.state = NetState::Working;
    working.selfKnown = true;
    working.reachable = true;
    // A reachable, working node reads "high", and an unreachable one reads "low".
    EXPECT_EQ(NetStateText(working, Translate, true), u"Working (high)");
    working.reachable = false;
    EXPECT_EQ(NetStateText(working, Translate, true), u"Working (low)");
    CTranslator::ResetForTesting();
}

TEST_F(NetDialogsTest, AKeyboardMenuOpensAtTheFocusedRow) {
    CStandingNetwork network;
    for (uint32_t id = 1; id <= 6; ++id) {
        network.collector.Register(id, u"/m/" + kes::AsciiToUtf16(std::to_string(id)) + u".mp3");
    }
    CNetworkView view(network, nullptr);
    view.resize(800, 300);
    view.show();
    view.Refresh();
    QApplication::processEvents();
    QAbstractItemModel* model = view.List()->model();
    // Row 4 is made current so that the menu point has to follow the focus, not the first row.
    view.List()->setCurrentIndex(model->index(4, 0));
    const std::optional<QPoint> point = view.KeyboardMenuPoint();
    ASSERT_TRUE(point);
    const QRect row = view.List()->visualRect(model->index(4, 0));
    // The global point is mapped back into the viewport to compare with the row's rectangle.
    const QPoint local = view.List()->viewport()->mapFromGlobal(*point);
    EXPECT_EQ(local.x(), 20);
    // Only the y coordinate is checked against the row, since the x is set to one pixel inside the
    // row's left edge.
    EXPECT_TRUE(row.contains(QPoint(row.left() + 1, local.y()))) << local.y() << " outside row " << row.top();
}

} // namespace
