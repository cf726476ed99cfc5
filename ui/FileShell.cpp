#include "ui/FileShell.h"

#include "app/Translator.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "ui/QtText.h"
#include "ui/core/FileList.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace {

// File names are bytes; Qt takes them in the locale's encoding, which here is UTF-8.
QString LocalName(const std::u16string& path) {
    return QFile::decodeName(QByteArray::fromStdString(kes::Utf16ToUtf8(path)));
}

// Whether Qt reaches the file by its name: only a name that is UTF-8 goes through Qt's conversion whole.
bool QtReaches(const std::u16string& path) {
    return ShownName(path) == path;
}

std::u16string FromLocalName(const QString& name) {
    return kes::Utf8ToUtf16(QFile::encodeName(name).toStdString());
}

} // namespace

bool CDesktopFileShell::Open(const std::u16string& path) {
    if (path.empty()) {
        return false;
    }
    // The address holds the name's bytes, so a name that is not UTF-8 opens the right file too.
    const QByteArray bytes = QByteArray::fromStdString(kes::Utf16ToUtf8(path));
    return QDesktopServices::openUrl(QtReaches(path)
                                         ? QUrl::fromLocalFile(LocalName(path))
                                         : QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/")));
}

bool CDesktopFileShell::MoveToTrash(const std::u16string& path) {
    // Without the data folder Qt cannot make the home Trash and then moves the file into "files" under the
    // working folder instead of failing.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) {
        return false;
    }
    return QtReaches(path) ? QFile::moveToTrash(LocalName(path))
                           : kes::MoveToTrash(kes::Utf16ToUtf8(path)) == 0;
}

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* owner, const QString& question, bool keepByDefault) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Kestrovane"), question,
                                             QMessageBox::Yes | QMessageBox::No, owner);
    box->setDefaultButton(keepByDefault ? QMessageBox::No : QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* owner, const QString& text) {
    return std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Error"), text,
                                         QMessageBox::Ok, owner);
}

std::unique_ptr<QMessageBox> MakeNoticeBox(QWidget* owner, const QString& text) {
    return std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Kestrovane"), text,
                                         QMessageBox::Ok, owner);
}

bool CDesktopFileShell::Confirm(QWidget* owner, const QString& question) {
    return MakeQuestionBox(owner, question)->exec() == QMessageBox::Yes;
}

bool CDesktopFileShell::ConfirmRisk(QWidget* owner, const QString& question) {
    return MakeQuestionBox(owner, question, true)->exec() == QMessageBox::Yes;
}

std::optional<std::u16string> CDesktopFileShell::ChooseFolder(QWidget* owner, const QString& title) {
    const QString folder = QFileDialog::getExistingDirectory(owner, title);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return FromLocalName(folder);
}

std::optional<std::u16string> CDesktopFileShell::ChoosePlaylistFile(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("M3U Playlist (*.m3u)"));
    dialog.setDefaultSuffix(QStringLiteral("m3u"));
    dialog.selectFile(QStringLiteral("duplicates"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return FromLocalName(dialog.selectedFiles().front());
}

void CDesktopFileShell::ShowError(QWidget* owner, const QString& text) {
    MakeErrorBox(owner, text)->exec();
}

void CDesktopFileShell::ShowNotice(QWidget* owner, const QString& text) {
    MakeNoticeBox(owner, text)->exec();
}

std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos) {
        return {};
    }
    // The root folder keeps its slash.
    return path.substr(0, slash == 0 ? 1 : slash);
}
