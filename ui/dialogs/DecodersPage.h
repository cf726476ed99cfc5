#pragma once

#include <QWidget>
#include <optional>

class CDecodersPageModel;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;

// The Decoders page: the decoder plug-ins with their check boxes, in the order they are tried, and the
// selected one's extensions. Every change goes to the page model only; the sheet applies it on OK.
class CDecodersPage final : public QWidget {
    Q_OBJECT
public:
    explicit CDecodersPage(CDecodersPageModel& model);
    // Fills the list from the model, which has just taken the host's rows.
    void Load();

private:
    std::optional<size_t> Selected() const;
    void FillRow(size_t row);
    void Select(size_t row);
    void OnSelectionChanged();
    void Move(bool up);

    CDecodersPageModel& m_model;
    QTreeWidget* m_list = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QLabel* m_extensionsLabel = nullptr;
    QLineEdit* m_extensions = nullptr;
    bool m_filling = false;
};
