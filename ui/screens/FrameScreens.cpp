/*
 * Drives the real main frame through a series of states and hands each window or dialog to `save`:
 * idle, mid-scan with counters and pairs set by hand, with menu help, on the results and analysis
 * tabs, narrow, and with the wait dialog and several message boxes over it. It first points the
 * settings store at a temporary portable folder and writes the window's place and start-up flags
 * there, so the frame opens at a known size. The registry, engine and frame live in an inner
 * scope, so they are gone before the store is closed at the end.
 */
#include "ui/screens/FrameScreens.h"

#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "engine/ports/StateSaving.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"
#include "ui/core/CommandIds.h"
#include "ui/core/SaveProblemsText.h"
#include "ui/core/StateDamageText.h"
#include "ui/dialogs/WaitDlg.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cerrno>

namespace {

// A save that never ends, for the wait dialog's picture.
class SampleJob final : public IStateJob {
public:
    const char16_t* GetText() const override { return Translate(u"STATE_SAVING"); }
    PostTarget SetWaitingWindow(PostTarget) override { return kNoPostTarget; }
    // Never done, so the wait dialog keeps showing for as long as it exists.
    bool IsDone() const override { return false; }
    void RequestCancel() override {}
    void Wait() override {}
    HResult GetResult() const override { return S_OK; }
};

} // namespace

void RenderMainFrame(const std::function<void(QWidget&, const QString&)>& save) {
    QTemporaryDir data;
    // Settings go into the temporary folder, which is removed when `data` leaves scope after
    // CConfig::Close.
    CConfig::InitPortableAt(QString(data.path()).toStdU16String());
    CConfig::SetInt32("ShowWelcome", 1);
    CConfig::SetInt32("CheckUpdate", 0);
    CConfig::SetInt32("WindowLeft", 40);
    CConfig::SetInt32("WindowTop", 40);
    // The stored rectangle is given as left, top, right and bottom, so the window is 860 by 520 at
    // (40, 40).
    CConfig::SetInt32("WindowRight", 40 + 860);
    CConfig::SetInt32("WindowBottom", 40 + 520);
    {
        CPostRegistry registry;
        EngineSetup setup;
        setup.poster = &registry;
        CEngine engine(setup);
        // The engine is initialised before CProgramParts builds the frame on it.
        engine.Init();
        CProgramParts parts(registry, engine);
        CMainFrame& frame = parts.Frame();
        OpenMainFrame(frame, kShowNormal);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-idle"));

        // A compare scan three quarters through, with pairs found so far.
        // Sample counters, set by hand: no worker touches them here.
        auto& counters = const_cast<CEngineCounters&>(engine.Counters());
        counters.SetCacheSize(5120);
        // 186 done of 248 queued is exactly 0.75, the three quarters shown in the status bar.
        counters.AddQueued(248);
        for (int i = 0; i < 186; ++i) {
            counters.AddDone();
        }
        for (int i = 0; i < 12; ++i) {
            // Each pair uses one letter from a to l, so the 12 pairs all have different paths.
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + i));
            frame.Pairs().AddPair(PairRecord{u"/music/" + n + u".mp3", 1, u"/inbox/" + n + u".mp3", 2, 0.9f});
        }
        // The results tab takes the pairs in when their notice arrives.
        QApplication::processEvents();
        // No scan is running to refresh the status bar, so it is updated by hand from the counters
        // set above.
        frame.UpdateStatus();
        // The start commands are off and Pause and Stop are on, matching the frame's state during
        // a scan.
        for (const uint32_t id : {cmd::kStart, cmd::kStartCompare, cmd::kStartAnalyze}) {
            frame.Action(id)->setEnabled(false);
        }
        frame.Action(cmd::kPause)->setEnabled(true);
        frame.Action(cmd::kStop)->setEnabled(true);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-scanning"));
        // Menu help while a menu item is under the pointer: the whole status bar is its.
        {
            // Qt sends a QStatusTipEvent when a menu item is hovered. The empty one sent
            // afterwards clears the tip so that it does not show in later pictures.
            QStatusTipEvent help(frame.Action(cmd::kStop)->statusTip());
            QApplication::sendEvent(frame.Window(), &help);
            QApplication::processEvents();
            save(*frame.Window(), QStringLiteral("frame-menu-help"));
            QStatusTipEvent none{QString()};
            QApplication::sendEvent(frame.Window(), &none);
            QApplication::processEvents();
        }
        // The tabs are found by object name; index 1 is the results tab.
        frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"))->setCurrentIndex(1);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-results"));

        // The analysis tab with three rated files.
        const struct {
            const char16_t* path;
            uint32_t rate;
            uint32_t bitRate;
            uint16_t channels;
            float clipping;
            float highest;
        } analysed[] = {{u"/music/Harbour Lights.flac", 44100, 912000, 2, 0, 20500},
                        {u"/music/Paper Kites.mp3", 44100, 128000, 2, 2380, 16000},
                        {u"/inbox/slow engine.mp3", 22050, 64000, 1, 0, 9800}};
        for (const auto& file : analysed) {
            AnalysisResult record{file.path, {}};
            record.data.sampleRate = file.rate;
            record.data.bitRate = file.bitRate;
            record.data.channels = file.channels;
            record.data.clipping = file.clipping;
            record.data.highestFrequency = file.highest;
            record.data.maxLevel = 0.9f;
            record.data.smallestStep = 0.00003f;
            // Size follows the bit rate over the 240 seconds: 128000 / 8 * 240 = 3,840,000 bytes
            // for the second file.
            record.data.fileSize = file.bitRate / 8 * 240;
            record.data.durationMs = 240000;
            for (size_t band = 0; band < AnalysisData::kPictureBands; ++band) {
                // For a 44100 Hz file `top` is twice the band, so from band 30 on both pictures
                // are zero; for 22050 Hz `top` equals the band and the zeros begin at 60. Band 0
                // gets 190 and 225.
                const auto top = static_cast<int>(band * 2 * file.rate / 44100);
                record.data.averagePicture[band] = static_cast<uint8_t>(top < 60 ? 190 - top : 0);
                record.data.peakPicture[band] = static_cast<uint8_t>(top < 60 ? 225 - top : 0);
            }
            frame.Analysis().AddResult(record);
        }
        QApplication::processEvents();
        frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"))->setCurrentIndex(2);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-analysis"));
        // Back to the first tab before the narrow picture and the dialogs.
        frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"))->setCurrentIndex(0);

        // Narrow: the panes and the toolbar must still read.
        frame.Window()->resize(560, 360);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-scanning-narrow"));

        // The wait dialog over the working state being saved at the end.
        frame.Window()->resize(860, 520);
        {
            SampleJob job;
            CWaitDlg wait(job, registry, frame.Window());
            wait.show();
            // The dialog is centred on the frame by moving its own centre onto the frame's centre.
            wait.move(frame.Window()->geometry().center() - wait.rect().center());
            QApplication::processEvents();
            save(wait, QStringLiteral("dialog-wait"));
        }
        // The warning after every worker's decoders crashed while they were made.
        {
            QMessageBox* box = MakeNoDecoderBox(frame.Window(), u"Test WAV");
            // The box would otherwise delete itself when closed; with that turned off, its
            // deletion is left to the unique_ptr at the end of the block.
            box->setAttribute(Qt::WA_DeleteOnClose, false);
            const std::unique_ptr<QMessageBox> owned(box);
            owned->show();
            owned->move(frame.Window()->geometry().center() - owned->rect().center());
            QApplication::processEvents();
            save(*owned, QStringLiteral("dialog-no-decoder"));
        }
        // Saves that failed: told while running, and again at the end of the program.
        for (const bool atExit : {false, true}) {
            const std::vector<SaveProblem> problems = {{SavedFile::State, ENOSPC},
                                                       {SavedFile::Ignores, ENOSPC}};
            const std::unique_ptr<QMessageBox> box(
                MakeSaveProblemsBox(frame.Window(), SaveProblemsText(problems, atExit)));
            box->setAttribute(Qt::WA_DeleteOnClose, false);
            box->show();
            box->move(frame.Window()->geometry().center() - box->rect().center());
            QApplication::processEvents();
            save(*box, atExit ? QStringLiteral("message-save-failed-at-exit")
                              : QStringLiteral("message-save-failed"));
        }
        // The saved working state was damaged: told once after the restore.
        {
            StateDamage damage;
            damage.records = 3;
            damage.bytes = 1180;
            damage.copy = u"/home/anna/.local/share/Kestrovane/state.dat.damaged.2";
            const std::unique_ptr<QMessageBox> box(
                MakeStateDamageBox(frame.Window(), StateDamageText(damage)));
            box->setAttribute(Qt::WA_DeleteOnClose, false);
            box->show();
            box->move(frame.Window()->geometry().center() - box->rect().center());
            QApplication::processEvents();
            save(*box, QStringLiteral("message-state-damaged"));
        }

        // The hand-set counters are cleared before the frame closes.
        counters.ResetScan();
        frame.Close();
        QApplication::processEvents();
    }
    // Closed only after the inner scope, so nothing in the frame or engine still reads the store.
    CConfig::Close();
}
