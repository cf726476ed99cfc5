#pragma once

#include "platform/Text.h"
#include "ui/FileShell.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// The file shell of the report view tests: opens are recorded, the questions are answered by the test,
// and a file named "stuck.mp3" refuses the Trash. The Trash is the desktop's (the test points it into its
// own folder) or one that only unlinks.
class TestFileShell final : public CDesktopFileShell {
public:
    enum class Trash { Desktop, Unlink };

    explicit TestFileShell(Trash trash) : m_trash(trash) {}

    bool Open(const std::u16string& path) override {
        opened.push_back(path);
        return openWorks;
    }
    bool MoveToTrash(const std::u16string& path) override {
        if (beforeTrash) {
            beforeTrash(path);
        }
        if (path.ends_with(u"/stuck.mp3")) {
            return false;
        }
        const bool moved = m_trash == Trash::Desktop ? CDesktopFileShell::MoveToTrash(path)
                                                     : ::unlink(kes::Utf16ToUtf8(path).c_str()) == 0;
        if (afterTrash) {
            afterTrash(path);
        }
        return moved;
    }
    bool Confirm(QWidget*, const QString& question) override {
        ++confirmations;
        questions.push_back(question);
        Asked();
        return confirm;
    }
    // The box itself when `realRiskBox`: the test answers it with keys.
    bool ConfirmRisk(QWidget* owner, const QString& question) override {
        ++riskConfirmations;
        if (realRiskBox) {
            questions.push_back(question);
            return CDesktopFileShell::ConfirmRisk(owner, question);
        }
        return Confirm(owner, question);
    }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString& title) override {
        ++folderQuestions;
        folderTitles.push_back(title);
        Asked();
        return folder;
    }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override { return playlist; }
    void ShowError(QWidget*, const QString& text) override {
        errors.push_back(text);
        Told();
    }
    void ShowNotice(QWidget*, const QString& text) override {
        notices.push_back(text);
        Told();
    }

    bool confirm = true;
    bool openWorks = true;
    bool realRiskBox = false;
    // Runs while a question or the folder chooser is open, once each time.
    std::function<void()> whileAsked;
    // Runs while a notice or an error is shown, once each time.
    std::function<void()> whileTold;
    // Run right before and right after each file is sent to the Trash.
    std::function<void(const std::u16string& path)> beforeTrash;
    std::function<void(const std::u16string& path)> afterTrash;
    int confirmations = 0;
    int riskConfirmations = 0;
    QStringList questions;
    QStringList folderTitles;
    int folderQuestions = 0;
    std::optional<std::u16string> folder;
    std::optional<std::u16string> playlist;
    std::vector<std::u16string> opened;
    QStringList errors;
    QStringList notices;

private:
    void Told() {
        if (whileTold) {
            whileTold();
        }
    }
    void Asked() {
        if (whileAsked) {
            whileAsked();
        }
    }

    const Trash m_trash;
};
