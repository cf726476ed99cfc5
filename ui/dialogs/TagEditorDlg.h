#pragma once

#include "ui/core/Menu.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/core/tags/TagEditorModel.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTaggers;
class IFileShell;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// Edits the tags of one file of a duplicate group beside the values a partner holds, with links that copy
// those values over. Its list shows the file (in bold) and its partners; from there the user plays a file,
// opens its folder, or has the results view ignore a pair or delete a partner. Interface thread only.
class CTagEditorDlg : public QDialog {
public:
    // Control ids.
    static constexpr int kCopyAll = 1058;
    static constexpr int kFileList = 1061;
    static constexpr std::array<int, kEditorFieldCount> kLinkIds = {1008, 1052, 1053, 1054, 1055, 1056, 1057};
    static constexpr std::array<int, kEditorFieldCount> kSourceIds = {1032, 1036, 1038, 1040,
                                                                      1041, 1043, 1045};
    static constexpr std::array<int, kEditorFieldCount> kEditIds = {1031, 1035, 1037, 1039, 1042, 1044, 1051};

    // Over the tagger plug-ins, or over other tags (tests). `files`: the edited file first, then its
    // partners.
    CTagEditorDlg(std::vector<std::u16string> files, ITagEditorHost& host, IFileShell& shell,
                  QWidget* parent);
    CTagEditorDlg(std::vector<std::u16string> files, ITagEditorHost& host, IFileShell& shell,
                  ITagAccess& tags, QWidget* parent);
    ~CTagEditorDlg() override;

    // Where the writes over the tagger plug-ins are told (CTaggerAccess::TellWrites); writes over other
    // tags are the caller's to tell.
    void TellWrites(OwnChangesSink told);

    // Reads the edited file; false when no tagger opens it (the dialog is then not shown).
    bool Load();
    // Load, then the modal run; the edited file's index in `files` after APPLY.
    bool Run(int32_t& edited);

    void accept() override;
    // The file list's popup command for `row`.
    void OnFileCommand(uint32_t command, int32_t row);
    void CopyField(int slot);
    // Replaces how popups are shown (tests).
    void SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner) {
        m_popupRunner = std::move(runner);
    }

    const CTagEditorModel& Model() const { return m_model; }
    QTreeWidget& FileList() const { return *m_list; }
    QString FieldText(int slot) const;
    void SetFieldText(int slot, const QString& text);
    QString SourceText(int slot) const;

private:
    void Create();
    void FillList();
    void ShowSource();
    void ShowPopup(const QPoint& position);
    int32_t SelectedRow() const;

    std::unique_ptr<CTaggers> m_taggers;
    std::unique_ptr<CTaggerAccess> m_ownAccess;
    IFileShell& m_shell;
    CTagEditorModel m_model;
    std::array<QLabel*, kEditorFieldCount> m_sources{};
    std::array<QLineEdit*, kEditorFieldCount> m_edits{}; // the genre's is its box's line edit
    QComboBox* m_genre = nullptr;
    QTreeWidget* m_list = nullptr;
    std::function<uint32_t(const Menu&, const QPoint&)> m_popupRunner;
};
