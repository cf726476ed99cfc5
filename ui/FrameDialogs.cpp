/*
 * Implements the program's dialogs for the frame. Most Show methods build their dialog on the
 * stack and run it to its end over `parent`. The search-miss box is the exception: it stays open,
 * and later misses are added to it while it exists. The class also starts the automatic update
 * check with the build's version, and opens spectrum windows.
 */
#include "ui/FrameDialogs.h"

#include "app/BuildVersion.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/NetViewModel.h"
#include "ui/core/UpdateFetch.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/NetJoinDlg.h"
#include "ui/dialogs/NetStatusDlg.h"
#include "ui/dialogs/OptionsSheet.h"
#include "ui/dialogs/UpdateDlg.h"
#include "ui/dialogs/WelcomeDlg.h"
#include "ui/spectrum/SpectrumWnd.h"

#include <QMessageBox>

bool CProgramDialogs::ShowOptions(QWidget* parent) {
    OptionsHooks hooks;
    // Clearing the cache is forwarded to the engine, which outlives the sheet.
    hooks.clearCache = [this] { return m_engine.ClearCache(); };
    return ShowOptionsSheet(parent, std::move(hooks));
}

void CProgramDialogs::ShowAbout(QWidget* parent) {
    CAboutDlg dialog(parent);
    CentreOverParent(dialog);
    dialog.exec();
}

void CProgramDialogs::ShowUpdate(QWidget* parent, bool resultKnown) {
    // With `resultKnown` the dialog gets the value 1; otherwise it gets no value.
    CUpdateDlg dialog(m_registry, resultKnown ? std::optional<int32_t>(1) : std::nullopt, parent);
    dialog.Run();
}

std::unique_ptr<IUpdateCheck> CProgramDialogs::StartUpdateCheck(IMessagePoster& poster, PostTarget target,
                                                                bool firstCheck) {
    // The version starts empty and is filled in by GetBuildVersion before the check starts.
    UpdateRequest request{UpdateServerBase(), firstCheck, {}};
    GetBuildVersion(request.version);
    return CUpdateCheck::Start(poster, target, std::move(request));
}

void CProgramDialogs::ShowWelcome(QWidget* parent) {
    CWelcomeDlg dialog(parent);
    dialog.Run();
}

bool CProgramDialogs::ShowNetJoin(QWidget* parent) {
    CNetJoinDlg dialog(parent);
    // OK is reported only when Run returns exactly 1.
    return dialog.Run() == 1;
}

void CProgramDialogs::ShowNetStatus(QWidget* parent, const NetStanding& standing) {
    CNetStatusDlg dialog(standing, parent);
    dialog.Run();
}

std::unique_ptr<QMessageBox> MakeProtocolChangedBox(QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromUtf16(Translate(u"NETWORK")),
                                             QString::fromUtf16(Translate(u"NET_PROTOCOL_CHANGED")),
                                             QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("NetProtocolBox"));
    return box;
}

void CProgramDialogs::ShowProtocolChanged(QWidget* parent) {
    // exec blocks until the box closes; the temporary unique_ptr then deletes it.
    MakeProtocolChangedBox(parent)->exec();
}

std::unique_ptr<QMessageBox> MakeSearchMissBox(QWidget* parent, const std::vector<SearchMiss>& misses) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Information, QString::fromUtf16(Translate(u"NETWORK")),
        QString::fromStdU16String(SearchMissText(misses, Translate)), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("NetSearchMissBox"));
    return box;
}

void CProgramDialogs::ShowSearchMisses(QWidget* parent, const std::vector<SearchMiss>& misses) {
    // A selection of short files misses one file after another: one box gathers them.
    if (m_searchMissBox != nullptr) {
        m_searchMisses.insert(m_searchMisses.end(), misses.begin(), misses.end());
        m_searchMissBox->setText(QString::fromStdU16String(SearchMissText(m_searchMisses, Translate)));
        return;
    }
    m_searchMisses = misses;
    // Ownership passes to Qt's delete-on-close, and open returns at once instead of running a
    // loop.
    m_searchMissBox = MakeSearchMissBox(parent, misses).release();
    m_searchMissBox->setAttribute(Qt::WA_DeleteOnClose);
    m_searchMissBox->open();
}

HResult CProgramDialogs::ShowSpectrum(QWidget* parent, const std::u16string& path) {
    // A null window means failure, reported as E_FAIL.
    return CSpectrumWnd::Open(path, parent) != nullptr ? S_OK : E_FAIL;
}
