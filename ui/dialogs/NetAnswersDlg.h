#pragma once

#include "net/NetCollector.h"
#include "plugins/Taggers.h"
#include "ui/core/AnswerEdits.h"
#include "ui/core/OwnChanges.h"

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// The answers that peers gave to a search for one file. The user copies title, artist and album from the
// chosen answer into the file's fields; APPLY writes the fields whose text changed and closes the dialog,
// or, when a field could not be written, says so and stays open. Interface thread only.
class CNetAnswersDlg : public QDialog {
public:
    CNetAnswersDlg(std::u16string path, std::vector<NetAnswer> answers, QWidget* parent);

    // 2 at once when no tagger takes the file; else shows the dialog: 1 after APPLY, 2 after CANCEL.
    int Run();
    // Reads the file's fields into the boxes; false when no tagger takes it.
    bool Load();
    // The field's copy link: copies the chosen answer's value (index into kAnswerFields).
    void CopyField(size_t field);
    void CopyAll();
    void Apply();

    // Where the dialog tells the user that the file could not be written; an error box over the dialog
    // unless set otherwise.
    void SetReportSink(std::function<void(const QString& text)> sink) { m_report = std::move(sink); }
    // Where the write is told (CTaggerAccess::TellWrites).
    void TellWrites(OwnChangesSink told) { m_told = std::move(told); }

private:
    void OnSelectionChanged();
    FieldTexts Edited() const;
    void SetEdited(size_t field, const QString& text);

    std::u16string m_path;
    std::vector<NetAnswer> m_answers;
    CTaggers m_taggers;
    FieldTexts m_original;
    FieldTexts m_source;
    std::array<QLineEdit*, 7> m_edits{};
    QComboBox* m_genre = nullptr;
    std::array<QLabel*, 7> m_sources{};
    QTreeWidget* m_list = nullptr;
    std::function<void(const QString& text)> m_report;
    OwnChangesSink m_told;
};
