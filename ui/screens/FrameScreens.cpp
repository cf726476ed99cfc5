#include "ui/screens/FrameScreens.h"

#include "app/Config.h"
#include "app/StartupSteps.h"
#include "engine/compare/ComparerState.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"
#include "ui/core/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

void RenderMainFrame(const std::function<void(QWidget&, const QString&)>& save) {
    QTemporaryDir data;
    CConfig::InitPortableAt(QString(data.path()).toStdU16String());
    CConfig::SetInt32("ShowWelcome", 1);
    CConfig::SetInt32("CheckUpdate", 0);
    CConfig::SetInt32("WindowLeft", 40);
    CConfig::SetInt32("WindowTop", 40);
    CConfig::SetInt32("WindowRight", 40 + 860);
    CConfig::SetInt32("WindowBottom", 40 + 520);
    {
        CPostRegistry registry;
        CMainFrame frame(registry, FrameServices{{}, {}, 1});
        OpenMainFrame(frame, kShowNormal);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-idle"));

        // A compare scan three quarters through, with pairs found so far.
        kes::comparer::State& counters = kes::comparer::GetState();
        counters.cacheCounter.store(5120);
        counters.queuedCounter.store(248);
        counters.doneCounter.store(186);
        for (int i = 0; i < 12; ++i) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + i));
            frame.Pairs().AddPair(u"/music/" + n + u".mp3", 1, u"/inbox/" + n + u".mp3", 2, 0.9f, -1.0f,
                                  -1.0f);
        }
        frame.UpdateStatus();
        for (const uint32_t id : {cmd::kStart, cmd::kStartCompare, cmd::kStartAnalyze}) {
            frame.Action(id)->setEnabled(false);
        }
        frame.Action(cmd::kPause)->setEnabled(true);
        frame.Action(cmd::kStop)->setEnabled(true);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-scanning"));

        // Narrow: the panes and the toolbar must still read.
        frame.Window()->resize(560, 360);
        QApplication::processEvents();
        save(*frame.Window(), QStringLiteral("frame-scanning-narrow"));

        counters.queuedCounter.store(0);
        counters.doneCounter.store(0);
        frame.Close();
        QApplication::processEvents();
    }
    CConfig::ResetForTesting();
}
