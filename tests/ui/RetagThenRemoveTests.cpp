// Retag, then clean up, on real MP3 files through the TagLib tagger add-on: tags the program wrote itself
// (the tag editor dialog, the folders tab's tag pane) leave the results and the analysis judging the file
// and its partner as before the write; a write by another program after the scan still counts as a change.
// The same for one hard name the analysis tab removes: the results' other name is no change.
#include "app/Config.h"
#include "app/Translator.h"
#include "engine/analysis/AnalysisIgnores.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/TestFileShell.h"
#include "tests/ui/core/FakeTagEditorHost.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/PostRegistry.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/dialogs/NetAnswersDlg.h"
#include "ui/dialogs/TagEditorDlg.h"
#include "ui/dialogs/TagEditorPane.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const addontest::MediaRecipe kSong{"retag.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 2, 1};

// Who writes the new title.
enum class Writer { Dialog, Pane, Answers, AnotherProgram };
// Where the file is deleted.
enum class Tab { Results, Analysis };

std::u16string ReadTitle(const std::u16string& path) {
    CTaggers taggers;
    CTaggerAccess tags(taggers);
    std::u16string text = u"(unopened)";
    if (Succeeded(tags.Open(path))) {
        tags.GetField(kTagTitle, text);
        tags.Close();
    }
    return text;
}

uint64_t ChangeTimeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? kes::ChangeTimeOf(status) : 0;
}

class RetagThenRemoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTranslator::InitAt(addontest::TempPath(""));
        CConfig::SetInt32("ConfirmDelete", 0);
    }
    void TearDown() override {
        End();
        CTranslator::ResetForTesting();
    }

    // An empty music folder and both tabs afresh.
    void Begin() {
        End();
        m_music = addontest::TempPath("Retag");
        fs::remove_all(m_music);
        fs::create_directories(m_music);
        // Fresh ones: the results hold back files the user removed until the next scan.
        m_pairsOwned = std::make_unique<CResultsModel>(m_details);
        m_recordsOwned = std::make_unique<CAnalysisModel>();

        // Each tab takes in its own removals and tells the other one, as the frame's links do.
        ResultsViewServices results;
        auto resultsShell = std::make_unique<TestFileShell>(TestFileShell::Trash::Unlink);
        m_resultsShell = resultsShell.get();
        results.shell = std::move(resultsShell);
        results.model = m_pairsOwned.get();
        results.ownChanges = [this](const COwnChanges& own) { Records().TakeOwnChanges(own, CDiskProbe()); };
        m_results = std::make_unique<CResultsView>(m_registry, std::move(results));
        m_results->LoadSettings();

        AnalysisViewServices analysis;
        auto analysisShell = std::make_unique<TestFileShell>(TestFileShell::Trash::Unlink);
        m_analysisShell = analysisShell.get();
        analysis.shell = std::move(analysisShell);
        analysis.ignores = &m_ignores;
        analysis.model = m_recordsOwned.get();
        analysis.ownChanges = [this](const COwnChanges& own) { Pairs().TakeOwnChanges(own, CDiskProbe()); };
        m_analysis = std::make_unique<CAnalysisView>(m_registry, std::move(analysis));
        m_analysis->LoadSettings();
    }
    void End() {
        m_results.reset();
        m_analysis.reset();
    }

    std::u16string Song(const std::string& name) const { return kes::Utf8ToUtf16(m_music + "/" + name); }
    bool There(const std::string& name) const { return fs::exists(m_music + "/" + name); }

    // x.mp3 and its copy y.mp3, paired by a scan that compared `methods`, both analysed.
    void ScanAndAnalyse(uint32_t methods) {
        for (const char* name : {"x.mp3", "y.mp3"}) {
            fs::copy_file(addontest::Media(kSong), m_music + "/" + name);
        }
        PairRecord pair{Song("x.mp3"), 0, Song("y.mp3"), 0, 1.0f, 0.95f, 0.9f};
        if ((methods & (kMethodContent | kMethodPrecise)) == 0) {
            pair.content = -1.0f;
            pair.precise = -1.0f;
        }
        pair.scan = ScanOf(CDiskProbe(), pair.path1, pair.path2, methods);
        Pairs().AddPair(pair);
        for (const char* name : {"x.mp3", "y.mp3"}) {
            AnalysisResult record{Song(name), {}};
            record.data.fileSize = 4000;
            record.file = *CDiskProbe().Look(Song(name));
            Records().AddResult(record);
        }
        Drain();
        ASSERT_EQ(Pairs().CheckInvariants(), "");
        ASSERT_EQ(Records().CheckInvariants(), "");
    }

    void Drain() {
        Pairs().FlushQueue();
        Records().FlushQueue();
        QCoreApplication::sendPostedEvents();
    }

    // What the program's own tag writes are told to: both report tabs, as the frame's links do.
    OwnChangesSink BothTabs() {
        return [this](const COwnChanges& own) {
            Pairs().TakeOwnChanges(own, CDiskProbe());
            Records().TakeOwnChanges(own, CDiskProbe());
        };
    }

    void WriteTitle(Writer writer, const std::u16string& path) {
        switch (writer) {
        case Writer::Dialog: {
            FakeTagEditorHost host;
            CDesktopFileShell shell;
            CTagEditorDlg dialog({path}, host, shell, nullptr);
            dialog.TellWrites(BothTabs());
            ASSERT_TRUE(dialog.Load());
            dialog.SetFieldText(0, QStringLiteral("Retitled"));
            dialog.accept();
            break;
        }
        case Writer::Pane: {
            CFolderSelection selection;
            CFoldersView view(selection, {kes::Utf8ToUtf16(addontest::TempPath(""))});
            FolderFileServices services;
            services.ownChanges = BothTabs();
            view.SetFileServices(std::move(services));
            view.resize(1000, 700);
            view.show();
            view.InitSplitters();
            view.Tree().setCurrentIndex(view.TreeModel().Find(kes::Utf8ToUtf16(m_music)));
            const QString name = QString::fromStdU16String(path.substr(path.rfind(u'/') + 1));
            const QList<QTreeWidgetItem*> items = view.FileList().findItems(name, Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            view.FileList().setCurrentItem(items[0]);
            ASSERT_TRUE(QTest::qWaitFor([&view] { return view.TagPane().HasFiles(); }, 5000));
            QLineEdit* title = view.TagPane().Box(0).lineEdit();
            title->setFocus();
            title->selectAll();
            QTest::keyClicks(title, QStringLiteral("Retitled"));
            // Leaving the selection writes the pending edits.
            view.FileList().clearSelection();
            ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.TagPane().HasFiles(); }, 5000));
            break;
        }
        case Writer::Answers: {
            CNetAnswersDlg dialog(path, {{2, u"Peer Artist", u"Retitled", u"Peer Album"}}, nullptr);
            dialog.TellWrites(BothTabs());
            ASSERT_TRUE(dialog.Load());
            dialog.CopyField(0);
            dialog.Apply();
            break;
        }
        case Writer::AnotherProgram: {
            CTaggers taggers;
            CTaggerAccess tags(taggers);
            ASSERT_EQ(tags.Open(path), S_OK);
            TagFieldId refused = 0;
            ASSERT_EQ(tags.SetFields({{kTagTitle, u"Retitled"}}, refused), S_OK);
            tags.Close();
            break;
        }
        }
        ASSERT_EQ(ReadTitle(path), u"Retitled");
    }

    // Delete of `name` in `tab`; a question is declined.
    void Delete(Tab tab, const std::string& name) {
        CReportView& view = tab == Tab::Results ? static_cast<CReportView&>(*m_results) : *m_analysis;
        TestFileShell& shell = tab == Tab::Results ? *m_resultsShell : *m_analysisShell;
        shell.confirm = false;
        int32_t row = -1;
        if (tab == Tab::Results) {
            for (int32_t i = 0; i < Pairs().RowCount() && row < 0; ++i) {
                row = Pairs().RowFile(i) == Song(name) ? i : -1;
            }
        } else {
            for (int32_t i = 0; i < Records().RowCount() && row < 0; ++i) {
                row = Records().Record(i).path == Song(name) ? i : -1;
            }
        }
        ASSERT_GE(row, 0) << name;
        view.SelectRows({row}, row);
        view.OnCommand(cmd::kDelete);
    }

    CResultsModel& Pairs() { return *m_pairsOwned; }
    CAnalysisModel& Records() { return *m_recordsOwned; }

    std::string m_music;
    CPostRegistry m_registry;
    FakeDetails m_details;
    std::unique_ptr<CResultsModel> m_pairsOwned;
    std::unique_ptr<CAnalysisModel> m_recordsOwned;
    CAnalysisIgnores m_ignores;
    TestFileShell* m_resultsShell = nullptr;
    TestFileShell* m_analysisShell = nullptr;
    std::unique_ptr<CResultsView> m_results;
    std::unique_ptr<CAnalysisView> m_analysis;
};

// A title written to x, then Delete of x or of its copy y. The program's own write leaves both as the scan
// and the analysis saw them: the file goes without a word. Another program's write is a change: x stays
// and is named, and y, whose only copy changed, is asked about as the last copy. A pair found by tags alone
// may no longer hold once the tags changed: the file and its partner are asked about, neither is refused,
// and the question says why: the other file is on disk, only whether it is still a copy is not known.
TEST_F(RetagThenRemoveTest, TheProgramsOwnTagWriteIsNoChange) {
    constexpr uint32_t kAudio = kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration;
    constexpr const char* kLast = "No copy of";
    constexpr const char* kRetagged = "found alike by their tags alone, which the program has changed since";
    enum class Then { Goes, StaysAndIsNamed, IsAskedAbout };
    const struct {
        const char* name;
        Writer writer;
        uint32_t methods;
        Tab tab;
        const char* deleted;
        Then then;
        // What the question says, for a file asked about.
        const char* words = nullptr;
    } cases[] = {
        {"the dialog, then the file", Writer::Dialog, kAudio, Tab::Results, "x.mp3", Then::Goes},
        {"the dialog, then its copy", Writer::Dialog, kAudio, Tab::Results, "y.mp3", Then::Goes},
        {"the pane, then the file", Writer::Pane, kAudio, Tab::Results, "x.mp3", Then::Goes},
        {"the pane, then its copy", Writer::Pane, kAudio, Tab::Results, "y.mp3", Then::Goes},
        {"the answers dialog, then its copy", Writer::Answers, kAudio, Tab::Results, "y.mp3", Then::Goes},
        {"the dialog, then the file from the analysis", Writer::Dialog, kAudio, Tab::Analysis, "x.mp3",
         Then::Goes},
        {"the pane, then the file from the analysis", Writer::Pane, kAudio, Tab::Analysis, "x.mp3",
         Then::Goes},
        {"another program, then the file", Writer::AnotherProgram, kAudio, Tab::Results, "x.mp3",
         Then::StaysAndIsNamed},
        {"another program, then its copy", Writer::AnotherProgram, kAudio, Tab::Results, "y.mp3",
         Then::IsAskedAbout, kLast},
        {"another program, then the file from the analysis", Writer::AnotherProgram, kAudio, Tab::Analysis,
         "x.mp3", Then::StaysAndIsNamed},
        {"the dialog on a pair of tags alone, then its copy", Writer::Dialog, kMethodTags, Tab::Results,
         "y.mp3", Then::IsAskedAbout, kRetagged},
        {"the dialog on a pair of tags alone, then the file", Writer::Dialog, kMethodTags, Tab::Results,
         "x.mp3", Then::IsAskedAbout, kRetagged},
        {"the pane on a pair of tags alone, then its copy", Writer::Pane, kMethodTags, Tab::Results, "y.mp3",
         Then::IsAskedAbout, kRetagged},
        {"the pane on a pair of tags alone, then the file", Writer::Pane, kMethodTags, Tab::Results, "x.mp3",
         Then::IsAskedAbout, kRetagged},
        {"another program on a pair of tags alone, then the file", Writer::AnotherProgram, kMethodTags,
         Tab::Results, "x.mp3", Then::StaysAndIsNamed},
        {"another program on a pair of tags alone, then its copy", Writer::AnotherProgram, kMethodTags,
         Tab::Results, "y.mp3", Then::IsAskedAbout, kLast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        ScanAndAnalyse(c.methods);
        WriteTitle(c.writer, Song("x.mp3"));
        Delete(c.tab, c.deleted);
        const TestFileShell& shell = c.tab == Tab::Results ? *m_resultsShell : *m_analysisShell;
        EXPECT_EQ(There(c.deleted), c.then != Then::Goes);
        EXPECT_EQ(shell.confirmations, c.then == Then::IsAskedAbout ? 1 : 0)
            << shell.questions.join(u'|').toStdString();
        EXPECT_EQ(shell.notices.size(), c.then == Then::StaysAndIsNamed ? 1u : 0u)
            << shell.notices.join(u'|').toStdString();
        if (c.then == Then::StaysAndIsNamed && !shell.notices.empty()) {
            EXPECT_NE(shell.notices[0].toStdString().find("changed since"), std::string::npos)
                << shell.notices[0].toStdString();
        }
        if (c.words != nullptr && !shell.questions.empty()) {
            const std::string question = shell.questions[0].toStdString();
            EXPECT_NE(question.find(c.words), std::string::npos) << question;
            // Only one reason is given: the other file is on disk.
            EXPECT_EQ(question.find(c.words == kLast ? kRetagged : kLast), std::string::npos) << question;
        }
    }
}

// x2 is another hard name of x; the results pair x2 with its copy y, the analysis holds x. The analysis tab
// removes x, which moves the change time of x2: that is the program's own doing, so the results delete x2
// or y afterwards without a refusal or a question.
TEST_F(RetagThenRemoveTest, AHardNameRemovedFromTheAnalysisIsNoChangeOfTheOther) {
    for (const char* deleted : {"x2.mp3", "y.mp3"}) {
        SCOPED_TRACE(deleted);
        Begin();
        for (const char* name : {"x.mp3", "y.mp3"}) {
            fs::copy_file(addontest::Media(kSong), m_music + "/" + name);
        }
        ASSERT_EQ(::link((m_music + "/x.mp3").c_str(), (m_music + "/x2.mp3").c_str()), 0);
        PairRecord pair{Song("x2.mp3"), 0, Song("y.mp3"), 0, 1.0f, 0.95f, 0.9f};
        pair.scan = ScanOf(CDiskProbe(), pair.path1, pair.path2);
        Pairs().AddPair(pair);
        AnalysisResult record{Song("x.mp3"), {}};
        record.file = *CDiskProbe().Look(Song("x.mp3"));
        Records().AddResult(record);
        Drain();
        // The removal must move the change time where the scan's look can tell it.
        const uint64_t scanned = pair.scan.file1.changeTime;
        const std::string clock = m_music + "/clock";
        for (int tries = 0; tries < 2000 && ChangeTimeOf(clock) <= scanned; ++tries) {
            WriteTextFile(clock, "tick");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(ChangeTimeOf(clock), scanned);

        Delete(Tab::Analysis, "x.mp3");
        ASSERT_FALSE(There("x.mp3"));
        Delete(Tab::Results, deleted);
        EXPECT_FALSE(There(deleted));
        EXPECT_EQ(m_resultsShell->confirmations, 0) << m_resultsShell->questions.join(u'|').toStdString();
        EXPECT_TRUE(m_resultsShell->notices.empty()) << m_resultsShell->notices.join(u'|').toStdString();
    }
}

} // namespace
