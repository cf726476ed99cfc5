#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

// The desktop side of the file actions that the results, analysis and folders views share: open a file or
// a folder with the user's programs, move files to the freedesktop Trash, ask for a folder or a playlist
// name, confirm and report. Moving between folders is MoveIntoFolder (ui/core/FileMoves.h). Interface
// thread only. Tests replace the questions and keep the rest.
class IFileShell {
public:
    virtual ~IFileShell() = default;

    // Opens a file (play) or a folder (browse) with the desktop's program for it; false when no program
    // could be started.
    virtual bool Open(const std::u16string& path) = 0;
    // Moves one file to the Trash; false when it is still where it was.
    virtual bool MoveToTrash(const std::u16string& path) = 0;
    // Asks a yes/no question before files are removed; true for yes.
    virtual bool Confirm(QWidget* owner, const QString& question) = 0;
    // Asks a yes/no question about a removal that leaves no copy of a file: no is the answer to Enter, to
    // Escape and to closing the box. Shells that answer by themselves answer it as any other question.
    virtual bool ConfirmRisk(QWidget* owner, const QString& question) { return Confirm(owner, question); }
    // A folder chosen by the user under `title`, or none when cancelled.
    virtual std::optional<std::u16string> ChooseFolder(QWidget* owner, const QString& title) = 0;
    // Where to save a playlist ("duplicates.m3u" offered), or none when cancelled.
    virtual std::optional<std::u16string> ChoosePlaylistFile(QWidget* owner) = 0;
    virtual void ShowError(QWidget* owner, const QString& text) = 0;
    // Tells the user something that is no failure.
    virtual void ShowNotice(QWidget* owner, const QString& text) = 0;
};

// The real desktop: QDesktopServices, QFile::moveToTrash, QFileDialog and QMessageBox.
class CDesktopFileShell : public IFileShell {
public:
    bool Open(const std::u16string& path) override;
    bool MoveToTrash(const std::u16string& path) override;
    bool Confirm(QWidget* owner, const QString& question) override;
    bool ConfirmRisk(QWidget* owner, const QString& question) override;
    std::optional<std::u16string> ChooseFolder(QWidget* owner, const QString& title) override;
    std::optional<std::u16string> ChoosePlaylistFile(QWidget* owner) override;
    void ShowError(QWidget* owner, const QString& text) override;
    void ShowNotice(QWidget* owner, const QString& text) override;
};

// The boxes CDesktopFileShell shows: a yes/no question (yes the default, unless `keepByDefault`: then no,
// as for a removal that leaves no copy) and an error. Escape and closing answer no.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* owner, const QString& question,
                                             bool keepByDefault = false);
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* owner, const QString& text);
std::unique_ptr<QMessageBox> MakeNoticeBox(QWidget* owner, const QString& text);

// The folder part of a path (before the last '/'); empty when there is none.
std::u16string FolderOf(const std::u16string& path);
