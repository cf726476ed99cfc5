/*
 * Shows the crash window once for each sample state. For each sample it fills a CrashContext with
 * the file and decoder being handled, has ReadSelfCrashRecord build a report into a fresh
 * CCrashReporter, opens a CCrashWindow over it and passes the window to `save`. A sample whose
 * record cannot be made is reported on stderr and skipped, and the others still run.
 */
#include "ui/screens/CrashScreens.h"

#include "app/crash/CrashUpload.h"
#include "app/crash/SelfCrashRecord.h"
#include "ui/dialogs/CrashWindow.h"

#include <QApplication>
#include <cstdio>
#include <string>

namespace {

// The input for one picture; an empty `path` stands for a crash with no file in progress.
struct CrashSample {
    const char* name;
    bool recoverable;
    const char16_t* path;
    const char16_t* decoder;
    // The status the window opens with, and the one it shows afterwards (as an upload would leave it).
    HResult opening;
    HResult shown;
};

} // namespace

void RenderCrashWindows(const std::function<void(QWidget&, const QString&)>& save) {
    const CrashSample samples[] = {
        {"crash-recoverable", true, u"/home/anna/Music/Inbox/Fjord Quartet - Northen Light.mp3",
         u"FFmpeg audio decoder", S_OK, S_OK},
        {"crash-server-error", true, u"/home/anna/Music/Inbox/Fjord Quartet - Northen Light.mp3",
         u"FFmpeg audio decoder", S_OK, E_CRASH_SERVER},
        {"crash-fatal", false, u"", u"", S_OK, S_OK},
        {"crash-fatal-no-dump", false, u"", u"", E_FAIL, E_FAIL},
    };
    for (const CrashSample& sample : samples) {
        CCrashReporter reporter;
        ucontext_t context;
        CrashContext crash;
        // A file is recorded only when the sample names one, and the same test below decides
        // whether the record adds that file to the skip list.
        crash.state = sample.path[0] != 0 ? CrashContext::kFile : 0;
        // Copies at most one char16_t fewer than each buffer holds, keeping the last slot free.
        std::u16string(sample.path).copy(crash.path, CrashContext::kPathChars - 1);
        std::u16string(sample.decoder).copy(crash.decoder, CrashContext::kDecoderChars - 1);
        const uint32_t flags = sample.path[0] != 0 ? crashrec::kFlagAddsToSkipList : 0;
        if (ReadSelfCrashRecord(reporter, context, sample.recoverable, &crash, flags) != 0) {
            std::fprintf(stderr, "cannot make a crash record for %s\n", sample.name);
            continue;
        }
        // The window reads the opening status while it is being built.
        reporter.SetStatus(sample.opening);
        CCrashWindow window(reporter, CrashServerAddress());
        // After a refused upload the window keeps Send enabled for another try.
        reporter.SetStatus(sample.shown);
        window.show();
        QApplication::processEvents();
        save(window, QString::fromUtf8(sample.name));
        // Each window is closed and its events are handled before the next sample's reporter and
        // window are made.
        window.close();
        QApplication::processEvents();
    }
}
