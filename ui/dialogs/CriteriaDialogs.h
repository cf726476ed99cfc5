#pragma once

#include "ui/core/options/CriteriaOrder.h"
#include "ui/core/results/ResultTypes.h"
#include "ui/dialogs/MethodRows.h"

#include <QDialog>
#include <array>
#include <optional>

class QListWidget;
class QToolButton;

// The list of the five criteria with its up and down buttons, shared by both dialogs.
class CCriteriaBox final : public QWidget {
    Q_OBJECT
public:
    CCriteriaBox(const CriteriaOrder& order, QWidget* parent);
    CriteriaOrder Order() const { return m_list.Order(); }
    QListWidget* List() const { return m_view; }

private:
    std::optional<size_t> Selected() const;
    void Fill();
    void Move(bool up);
    void RefreshButtons();

    CCriteriaList m_list;
    QListWidget* m_view = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

// Orders the criteria that choose the better file of a pair before the groups are rebuilt. Reads
// "ArrangeOrder" when constructed; OK saves it and leaves the order in Order() for the caller.
class CRearrangeDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CRearrangeDlg(QWidget* parent);
    const CriteriaOrder& Order() const { return m_order; }
    CCriteriaBox* Criteria() const { return m_criteria; }

    void accept() override;

private:
    CriteriaOrder m_order{};
    CCriteriaBox* m_criteria = nullptr;
};

// The rules of automatic marking: which compare methods a pair must pass, with which thresholds, and the
// order of the criteria that choose the file to keep. Reads them when constructed; OK saves them and
// leaves them in Rules() for the caller.
class CAutomarkDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAutomarkDlg(QWidget* parent);
    const AutomarkRules& Rules() const { return m_rules; }
    CCriteriaBox* Criteria() const { return m_criteria; }

    void accept() override;

private:
    AutomarkRules m_rules;
    CCriteriaBox* m_criteria = nullptr;
    std::array<MethodRow, 3> m_methods{};
};
