// The results tab with sample pairs, for scripts/screens.sh.
#include "ui/screens/ResultsScreens.h"

#include "platform/FileMove.h"
#include "platform/Text.h"
#include "ui/FileShell.h"
#include "ui/MenuRenderer.h"
#include "ui/PostRegistry.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/FolderRemoval.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/analysis/AnalysisRemoval.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/core/results/RemovalNotice.h"
#include "ui/core/results/ResultsCells.h"
#include "ui/core/results/ResultsCommands.h"
#include "ui/results/ResultsHeader.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <utility>

namespace {

// Details of the sample music, as a decoder would read them.
class SampleDetails final : public IFileDetailsReader {
public:
    // Fills bit rate, size, duration and tags from a fixed table looked up by bare file name; any
    // name not listed gets nothing, and the result is false.
    bool Read(ResultFileInfo& info) override {
        struct Sample {
            const char16_t* name;
            uint32_t bitrate;
            uint32_t size;
            uint32_t duration;
            const char16_t* artist;
            const char16_t* title;
            const char16_t* album;
        };
        // Built once on the first call and shared by every later one.
        static const Sample samples[] = {
            {u"Harbour Lights.flac", 912000, 27400000, 241000, u"The Quiet Rooms", u"Harbour Lights",
             u"Tidewater"},
            {u"harbour_lights.mp3", 320000, 9620000, 240500, u"The Quiet Rooms", u"Harbour Lights", u""},
            {u"03 Harbour Lights.mp3", 128000, 3850000, 241000, u"Quiet Rooms", u"Harbour Lights",
             u"Tidewater"},
            {u"Paper Kites.ogg", 192000, 5900000, 245000, u"Mira Salo", u"Paper Kites", u"North of Here"},
            {u"paper kites (live).mp3", 256000, 8100000, 252000, u"Mira Salo", u"Paper Kites (Live)", u""},
            {u"Slow Engine.m4a", 256000, 7300000, 228000, u"Oskar Vell", u"Slow Engine", u"Gears"},
            {u"slow engine.wma", 96000, 2740000, 228000, u"", u"", u""},
        };
        for (const Sample& sample : samples) {
            // Only the bare name is compared, so the folder in a pair's path has no effect on
            // which row matches.
            if (info.name == sample.name) {
                info.bitrate = sample.bitrate;
                info.size = sample.size;
                info.duration = sample.duration;
                info.artist = sample.artist;
                info.title = sample.title;
                info.album = sample.album;
                return true;
            }
        }
        return false;
    }
};

// The results tab with three groups, marks and a selection; then with its popup and the column chooser
// open, and at a narrow size.
} // namespace

// Builds a results view over four sample pairs and takes four pictures from it: the marked and
// selected list, its popup, the column chooser and a narrow window.
void RenderResults(const std::function<void(QWidget&, const std::vector<QWidget*>&, const QString&)>& save) {
    CPostRegistry registry;
    QMainWindow host;
    host.setWindowTitle(QStringLiteral("Kestrovane"));
    ResultsViewServices services;
    // The view asks this reader for the details of each file it shows.
    services.details = std::make_unique<SampleDetails>();
    auto* view = new CResultsView(registry, std::move(services));
    host.setCentralWidget(view);
    const std::u16string music = u"/home/anna/Music/";
    const std::u16string old = u"/media/backup/old music/";
    // The first two pairs share Harbour Lights.flac, so they share a first file in the list.
    const PairRecord pairs[] = {
        {music + u"Harbour Lights.flac", 1, old + u"harbour_lights.mp3", 2, 0.91f, 0.97f, 0.88f},
        {music + u"Harbour Lights.flac", 1, music + u"Singles/03 Harbour Lights.mp3", 1, 0.84f, 0.95f, 0.81f},
        {music + u"Paper Kites.ogg", 1, old + u"paper kites (live).mp3", 2, 0.78f, 0.76f, 0.31f},
        {music + u"Gears/Slow Engine.m4a", 3, old + u"slow engine.wma", 4, 0.0f, 0.99f, -1.0f},
    };
    for (const PairRecord& pair : pairs) {
        view->Sink().AddPair(pair);
    }
    // Pairs arrive as posted events; delivering them now fills the rows before the marks and the
    // selection refer to them.
    QCoreApplication::sendPostedEvents(view);
    PathSet marked;
    marked.insert(music + u"Singles/03 Harbour Lights.mp3");
    marked.insert(old + u"slow engine.wma");
    // Marks are given by path, so they land on whichever rows hold those files.
    view->Sink().SetMark(marked, true);
    // Rows 4 and 5 are selected and row 5 is current; the popup below opens at row 5.
    view->SelectRows({4, 5}, 5);
    host.setGeometry(40, 40, 1500, 330);
    host.show();
    view->List()->setFocus();
    QApplication::processEvents();
    save(host, {}, QStringLiteral("results"));

    QMenu menu;
    RenderMenu(menu, CResGenerator::CreateResultsMenu(false, 2, 1, 2, 2).items, nullptr);
    const QRect row = view->List()->visualRect(view->List()->model()->index(5, 0));
    // The popup opens at the centre of row 5, where a right-click would place it.
    menu.popup(view->List()->viewport()->mapToGlobal(row.center()));
    QApplication::processEvents();
    save(host, {&menu}, QStringLiteral("results-menu"));
    menu.hide();

    QMenu chooser;
    RenderMenu(chooser, ColumnChooserMenu(CResultsHeaderColumns(*view->List()->header())).items, nullptr);
    // The chooser opens at a point 420 pixels into the header.
    chooser.popup(view->List()->header()->mapToGlobal(QPoint(420, 10)));
    QApplication::processEvents();
    save(host, {&chooser}, QStringLiteral("results-columns"));
    chooser.hide();

    // Only the size changes for the narrow picture; the marks and selection stay.
    host.setGeometry(40, 40, 640, 300);
    QApplication::processEvents();
    save(host, {}, QStringLiteral("results-narrow"));
}

namespace {

// Records what the view asks and says instead of showing it; every question is answered no, no program
// opens anything, and the folder chooser offers `chosen` once, then a file, so a move fails.
class RecordingShell final : public CDesktopFileShell {
public:
    // The kind of box a message would have gone to, so that it can be drawn later with the
    // matching Make...Box.
    enum class Box { Question, RiskQuestion, Error, Notice };

    explicit RecordingShell(std::u16string notAFolder) : m_notAFolder(std::move(notAFolder)) {}

    // No program opens anything, so Play fails.
    bool Open(const std::u16string&) override { return false; }
    bool Confirm(QWidget*, const QString& question) override {
        said.push_back({Box::Question, question});
        return false;
    }
    bool ConfirmRisk(QWidget*, const QString& question) override {
        said.push_back({Box::RiskQuestion, question});
        return false;
    }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString&) override {
        // std::exchange hands out `chosen` once and clears it; every other call gets
        // `m_notAFolder`.
        return std::exchange(chosen, std::nullopt).value_or(m_notAFolder);
    }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override {
        // The playlist path lies under `m_notAFolder`, so when that is a file the list cannot be
        // written there.
        return m_notAFolder + u"/list.m3u";
    }
    void ShowError(QWidget*, const QString& text) override { said.push_back({Box::Error, text}); }
    void ShowNotice(QWidget*, const QString& text) override { said.push_back({Box::Notice, text}); }

    std::optional<std::u16string> chosen;
    // Every question, error and notice in the order the view gave them.
    std::vector<std::pair<Box, QString>> said;

private:
    const std::u16string m_notAFolder;
};

} // namespace

// Acts on real files through a results view whose shell records every message, then draws each
// recorded message. It then builds further removal messages straight from their text functions and
// draws those too.
void RenderResultsMessages(const std::function<void(QWidget& window, const QString& name)>& save) {
    QTemporaryDir folder;
    const std::string music = folder.path().toStdString() + "/Music/";
    std::filesystem::create_directories(music + "Singles");
    const char* names[] = {"Harbour Lights.flac", "harbour_lights.mp3", "Singles/03 Harbour Lights.mp3",
                           "Paper Kites.ogg", "paper kites (live).mp3"};
    std::vector<std::u16string> files;
    for (const char* name : names) {
        // Each file holds its own name as content, so every sample exists on disk with distinct
        // contents.
        std::ofstream(music + name) << name;
        files.push_back(kes::Utf8ToUtf16(music + name));
    }
    CPostRegistry registry;
    QMainWindow host;
    host.setWindowTitle(QStringLiteral("Kestrovane"));
    ResultsViewServices services;
    services.details = std::make_unique<SampleDetails>();
    // The shell's fallback is the first file, so a folder request made while `chosen` is unset
    // gets a file.
    auto shell = std::make_unique<RecordingShell>(files[0]);
    // The reference is taken before ownership moves into the services, to set `chosen` and read
    // `said` later.
    RecordingShell& said = *shell;
    services.shell = std::move(shell);
    auto* view = new CResultsView(registry, std::move(services));
    host.setCentralWidget(view);
    // The scan saw the files as they are now.
    const auto stamp = [](const std::u16string& path) {
        // A file the probe cannot see gives an empty stamp.
        const std::optional<FileOnDisk> file = CDiskProbe().Look(path);
        return file ? FileStamp(*file) : FileStamp{};
    };
    // Pairs (0,1), (0,2) and (3,4) of `files`, giving the rows listed below.
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{3, 4}}) {
        PairRecord pair{
            files[static_cast<size_t>(a)], 1, files[static_cast<size_t>(b)], 1, -1.0f, 0.95f, 0.9f};
        // Stamps taken now make each file look unchanged since the scan until one is replaced
        // below.
        pair.scan = PairScan{15, 0.75f, 0.30f, stamp(pair.path1), stamp(pair.path2)};
        view->Sink().AddPair(pair);
    }
    QCoreApplication::sendPostedEvents(view);
    host.setGeometry(40, 40, 900, 300);
    host.show();
    QApplication::processEvents();

    // Rows: [Harbour Lights.flac] harbour_lights.mp3 03 Harbour Lights.mp3 | [Paper Kites.ogg] (live).mp3
    view->SelectRows({1}, 1);
    // The messages from these steps are drawn in order under the names in `pictures`, so the steps
    // and that list have to stay in the same order.
    view->OnCommand(cmd::kDelete);
    view->Sink().SetMark({files[1], files[2], files[4]}, true);
    // With files 1, 2 and 4 marked, each group still keeps its first file.
    view->OnCommand(cmd::kDeleteMarked);
    view->SelectRows({3, 4}, 3);
    // Rows 3 and 4 are both files of the Paper Kites pair, so deleting them would leave that pair
    // with no copy.
    view->OnCommand(cmd::kDelete);
    view->SelectRows({1, 2}, 1);
    // `chosen` is still unset, so the shell returns the first file as the target folder.
    view->OnCommand(cmd::kMove);
    // The music folder without its trailing slash; the file in row 1 already lies there.
    said.chosen = kes::Utf8ToUtf16(music.substr(0, music.size() - 1));
    view->SelectRows({1}, 1);
    view->OnCommand(cmd::kMove);
    view->OnCommand(cmd::kPlay);
    // The playlist path sits under the first file.
    view->SavePlaylist();
    // Another recording downloaded under the name of one the scan found.
    std::filesystem::remove(music + names[3]);
    // The file is replaced after its stamp was taken, so the delete that follows meets a file
    // changed since the scan.
    std::ofstream(music + names[3]) << "another recording";
    view->SelectRows({3}, 3);
    view->OnCommand(cmd::kDelete);

    const char* pictures[] = {"delete-one",      "delete-marked",      "delete-last-copy",
                              "move-failed",     "move-already-there", "play-failed",
                              "playlist-failed", "changed-since-scan"};
    // Only as many messages are drawn as were both recorded and named.
    for (size_t i = 0; i < said.said.size() && i < std::size(pictures); ++i) {
        const auto& [kind, text] = said.said[i];
        // Risk questions use the same question box, with the third argument set to true.
        const std::unique_ptr<QMessageBox> box =
            kind == RecordingShell::Box::Question       ? MakeQuestionBox(&host, text)
            : kind == RecordingShell::Box::RiskQuestion ? MakeQuestionBox(&host, text, true)
            : kind == RecordingShell::Box::Error        ? MakeErrorBox(&host, text)
                                                        : MakeNoticeBox(&host, text);
        box->show();
        QApplication::processEvents();
        save(*box, QStringLiteral("message-results-%1").arg(QLatin1String(pictures[i])));
    }
    // Files whose other copies went while the user was asked stay; the notice after the question.
    for (const auto& [name, nowLast] :
         {std::pair{"now-last-one", std::vector<std::u16string>{files[1]}},
          std::pair{"now-last-many", std::vector<std::u16string>{files[1], files[2], files[4]}}}) {
        // NowLastNotice words the notice for one file or for several.
        const std::unique_ptr<QMessageBox> box = MakeNoticeBox(&host, ToQString(NowLastNotice(nowLast)));
        box->show();
        QApplication::processEvents();
        save(*box, QStringLiteral("message-results-%1").arg(QLatin1String(name)));
    }
    // After an upgrade: copies the older version's scan found that could not be checked, beside a last copy;
    // after the program's own tag writes: copies found by their tags alone, which may no longer hold.
    using Files = std::vector<std::u16string>;
    for (const auto& [name, last, unchecked, retagged] :
         {std::tuple{"last-copy-unchecked-one", Files{}, Files{files[1]}, Files{}},
          std::tuple{"last-copy-unchecked-many", Files{files[4]}, Files{files[1], files[2]}, Files{}},
          std::tuple{"last-copy-retagged-one", Files{}, Files{}, Files{files[1]}},
          std::tuple{"last-copy-retagged-many", Files{files[4]}, Files{}, Files{files[1], files[2]}}}) {
        // `going` is every file the trash question covers: the last copies, then the unchecked
        // files, then the retagged ones.
        Files going = last;
        going.insert(going.end(), unchecked.begin(), unchecked.end());
        going.insert(going.end(), retagged.begin(), retagged.end());
        // The warning and the trash question share one box, set apart by a blank line.
        const std::unique_ptr<QMessageBox> box = MakeQuestionBox(
            &host, ToQString(LastCopyWarning(last, unchecked, retagged) + u"\n\n" + TrashQuestion(going)),
            true);
        box->show();
        QApplication::processEvents();
        save(*box, QStringLiteral("message-results-%1").arg(QLatin1String(name)));
    }
    // The analysis tab after an upgrade: results that know no file.
    for (const auto& [name, unchecked] :
         {std::pair{"analysis-unchecked-one", std::vector<std::u16string>{files[1]}},
          std::pair{"analysis-unchecked-many", std::vector<std::u16string>{files[1], files[2], files[4]}}}) {
        AnalysisRemovalPlan plan;
        // Only the unchecked list is set; the other fields of the plan keep their defaults.
        plan.unchecked = unchecked;
        const std::unique_ptr<QMessageBox> box = MakeQuestionBox(
            &host, ToQString(UncheckedAnalysisWarning(plan) + u"\n\n" + TrashQuestion(unchecked)), true);
        box->show();
        QApplication::processEvents();
        save(*box, QStringLiteral("message-%1").arg(QLatin1String(name)));
    }
    // The one message after a removal acted: what stayed and why, and what a move kept twice.
    const std::u16string usb = u"/media/usb/Music/";
    // Starts from a default RemovalDone and lets `fill` set only the fields that its message
    // reads.
    const auto done = [&](const std::function<void(RemovalDone&)>& fill) {
        RemovalDone result;
        fill(result);
        return result;
    };
    const std::pair<const char*, RemovalMessage> afterwards[] = {
        {"results-changed-after-act", DoneMessage(done([&](RemovalDone& d) {
                                                      d.changed = {files[1]};
                                                      d.nowLast = {files[2]};
                                                  }),
                                                  RemovalKind::Trash, kResultsWords)},
        {"results-remounted-one",
         DoneMessage(done([&](RemovalDone& d) { d.remounted = {usb + u"f2103819124.mp3"}; }),
                     RemovalKind::Trash, kResultsWords)},
        {"results-remounted-many",
         DoneMessage(done([&](RemovalDone& d) {
                         d.remounted = {usb + u"f2103819124.mp3", usb + u"f2103819125.mp3", usb + u"f17.mp3"};
                     }),
                     RemovalKind::Trash, kResultsWords)},
        {"results-move-left-both",
         DoneMessage(done([&](RemovalDone& d) {
                         // Each left-both entry pairs a source with the place it was copied to.
                         d.leftBoth = {{files[1], usb + std::u16string(FileNameOf(files[1]))}};
                     }),
                     RemovalKind::Move, kResultsWords)},
        {"results-move-left-both-and-failed", DoneMessage(done([&](RemovalDone& d) {
                                                              d.failed = 1;
                                                              d.firstFailed = files[2];
                                                              d.firstTarget =
                                                                  usb + std::u16string(FileNameOf(files[2]));
                                                              // The first failure carries its file, its target and
                                                              // the move error that the message words.
                                                              d.firstError = kes::kMoveWrittenDuringCopy;
                                                              d.leftBoth = {{files[1], usb}, {files[4], usb}};
                                                          }),
                                                          RemovalKind::Move, kResultsWords)},
        {"analysis-changed", DoneMessage(done([&](RemovalDone& d) {
                                             // Changed files and a remounted one in the same
                                             // message, worded for the analysis tab.
                                             d.changed = {files[1], files[2]};
                                             d.remounted = {usb + u"f2103819124.mp3"};
                                         }),
                                         RemovalKind::Trash, kAnalysisWords)},
        {"folders-changed-one", DoneMessage(done([&](RemovalDone& d) { d.changed = {files[1]}; }),
                                            RemovalKind::Trash, kFolderWords)},
        {"folders-changed-and-failed", DoneMessage(done([&](RemovalDone& d) {
                                                       d.failed = 1;
                                                       d.firstFailed = files[4];
                                                       d.changed = {files[1], files[2]};
                                                   }),
                                                   RemovalKind::Trash, kFolderWords)},
    };
    for (const auto& [name, message] : afterwards) {
        // Messages flagged as failures go in an error box and the others in a notice box.
        const std::unique_ptr<QMessageBox> box = message.failure
                                                     ? MakeErrorBox(&host, ToQString(message.text))
                                                     : MakeNoticeBox(&host, ToQString(message.text));
        box->show();
        QApplication::processEvents();
        save(*box, QStringLiteral("message-%1").arg(QLatin1String(name)));
    }
}
