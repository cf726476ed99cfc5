/*
 * Two option dialogs share one criteria list widget: CRearrangeDlg orders the criteria, and
 * CAutomarkDlg adds a row for each compare method, with a check box and a threshold slider.
 * CCriteriaBox holds the criteria in a CCriteriaList, shows it in a QListWidget, and rebuilds the
 * view from the list after each move. Each dialog loads its saved values when it is constructed.
 * Only accept reads the widgets back and saves them, so cancelling leaves both the stored values
 * and the dialog's own copy as they were loaded. FinishDialog runs last in each constructor, after
 * every widget whose text is a key is in place.
 */
#include "ui/dialogs/CriteriaDialogs.h"

#include "app/Translator.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/options/Percent.h"
#include "ui/core/results/ResultsCommands.h"
#include "ui/dialogs/ArrowButtons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// OK carries the dialog's own verb ("REARRANGE", "MARK").
QDialogButtonBox* DialogButtons(QDialog& dialog, const char* okKey) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromLatin1(okKey));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("CANCEL"));
    NameControl(*buttons->button(QDialogButtonBox::Ok), 1);
    NameControl(*buttons->button(QDialogButtonBox::Cancel), 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// Translates, then sizes and centres the dialog over its parent.
void FinishDialog(QDialog& dialog) {
    TranslateWidgetTree(dialog);
    dialog.adjustSize();
    CentreOverParent(dialog);
}

// Wraps LoadOrder's out-parameter so that a loaded order can initialise a member in a
// constructor's initialiser list. It starts from a value-initialised order.
CriteriaOrder LoadedOrder(const char* key) {
    CriteriaOrder order{};
    LoadOrder(key, order);
    return order;
}

} // namespace

// Criteria list ---------------------------------------------------------------------------------------

CCriteriaBox::CCriteriaBox(const CriteriaOrder& order, QWidget* parent) : QWidget(parent), m_list(order) {
    m_view = new QListWidget;
    NameControl(*m_view, 1091);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_up = MakeArrowButton(true, 1090, this);
    m_down = MakeArrowButton(false, 1089, this);
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    arrows->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addLayout(arrows);
    // Fill must run before the height is fixed, because the height is measured from the first
    // row's size hint.
    Fill();
    // The five criteria, no more room and no scrolling.
    const int rows = std::max(m_view->count(), 1);
    // The height is one row's hint times the row count, plus both frame edges, plus 4 pixels. For
    // example, a hint of 18 with 5 rows and a frame of 1 gives 90 + 2 + 4 = 96.
    m_view->setFixedHeight(m_view->sizeHintForRow(0) * rows + 2 * m_view->frameWidth() + 4);
    // The arrows follow the selection. Each arrow click goes through Move, which changes the list
    // first and the view afterwards.
    connect(m_view, &QListWidget::itemSelectionChanged, this, &CCriteriaBox::RefreshButtons);
    connect(m_up, &QToolButton::clicked, this, [this] { Move(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { Move(false); });
}

// The view allows a single selection, so the first selected item is the only one. Its row is the
// criterion's index in m_list, because Fill adds the items in list order.
std::optional<size_t> CCriteriaBox::Selected() const {
    const QList<QListWidgetItem*> selected = m_view->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return static_cast<size_t>(m_view->row(selected.front()));
}

// Rebuilds every item from the list's codes and translates each text here. Each item keeps its
// criterion code under Qt::UserRole.
void CCriteriaBox::Fill() {
    m_view->clear();
    for (const int32_t code : m_list.Codes()) {
        auto* item = new QListWidgetItem(ToQString(Translate(CriterionTextKey(code))), m_view);
        item->setData(Qt::UserRole, code);
    }
}

// The list decides whether the move is possible and returns the new index, or nothing when there
// is no selection or no room. On nothing, the view is left untouched.
void CCriteriaBox::Move(bool up) {
    const std::optional<size_t> to = up ? m_list.MoveUp(Selected()) : m_list.MoveDown(Selected());
    if (!to) {
        return;
    }
    // Refilling clears the view and drops the selection. Making the moved row current reselects it
    // in single-selection mode, and that selection change runs RefreshButtons.
    Fill();
    m_view->setCurrentRow(static_cast<int>(*to));
    m_view->scrollToItem(m_view->currentItem());
}

// With no selection, the list's CanMoveUp and CanMoveDown decide the state, so both arrows follow
// the list's own rules.
void CCriteriaBox::RefreshButtons() {
    const std::optional<size_t> selected = Selected();
    m_up->setEnabled(m_list.CanMoveUp(selected));
    m_down->setEnabled(m_list.CanMoveDown(selected));
}

// Rearrange -------------------------------------------------------------------------------------------

CRearrangeDlg::CRearrangeDlg(QWidget* parent) : QDialog(parent), m_order(LoadedOrder("ArrangeOrder")) {
    setWindowTitle(QStringLiteral("MENU_REARRANGE_DESCR"));
    auto* group = new QGroupBox(QStringLiteral("REARRANGE_DESCRIPTION"));
    m_criteria = new CCriteriaBox(m_order, group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_criteria);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(DialogButtons(*this, "REARRANGE"));
    FinishDialog(*this);
}

// The order is read from the box before the dialog closes, so that Order() holds the edited order
// once exec returns. A cancel keeps the order that was loaded.
void CRearrangeDlg::accept() {
    m_order = m_criteria->Order();
    SaveOrder(m_order, "ArrangeOrder");
    QDialog::accept();
}

// Automark --------------------------------------------------------------------------------------------

CAutomarkDlg::CAutomarkDlg(QWidget* parent) : QDialog(parent), m_rules(LoadAutomarkRules()) {
    setWindowTitle(QStringLiteral("MENU_AUTOMARK_DESCR"));
    auto* priority = new QGroupBox(QStringLiteral("AUTOMARK_PRIORITY"));
    m_criteria = new CCriteriaBox(m_rules.order, priority);
    auto* priorityLayout = new QVBoxLayout(priority);
    priorityLayout->addWidget(m_criteria);

    auto* threshold = new QGroupBox(QStringLiteral("AUTOMARK_THRESHOLD"));
    auto* grid = new QGridLayout(threshold);
    // Each method row is described by its text key, its bit in the methods mask, the ids of its
    // three controls and a pointer to its threshold member of AutomarkRules.
    struct MethodControls {
        const char* key;
        uint32_t bit;
        int box, slider, label;
        float AutomarkRules::*threshold;
    };
    static constexpr std::array<MethodControls, 3> kControls{{
        {"OPTIONS_TAGS", kMethodTags, 1080, 1014, 1016, &AutomarkRules::tags},
        {"OPTIONS_CONTENT", kMethodContent, 1078, 1013, 1015, &AutomarkRules::content},
        {"OPTIONS_PRECISE", kMethodPrecise, 1079, 1017, 1018, &AutomarkRules::precise},
    }};
    // Row k of the grid belongs to method k. The check box comes from the method's bit and the
    // slider from the stored fraction through PercentPosition. Refresh then sets the enabled state
    // and label before any signal is connected.
    for (size_t k = 0; k < kControls.size(); ++k) {
        const MethodControls& c = kControls[k];
        const MethodRow row = AddMethodRow(*grid, static_cast<int>(k), c.key, c.box, c.slider, c.label);
        row.box->setChecked((m_rules.methods & c.bit) != 0);
        row.slider->setValue(PercentPosition(m_rules.*c.threshold));
        row.Refresh();
        // The lambdas capture the row by value; it holds only three widget pointers, so the copy
        // stays valid after the loop. The clicked signal fires only on user clicks, not on
        // setChecked.
        connect(row.box, &QCheckBox::clicked, this, [row] { row.Refresh(); });
        connect(row.slider, &QSlider::valueChanged, this, [row] { row.Refresh(); });
        // Kept so that accept can read the same controls back by index.
        m_methods[k] = row;
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(priority);
    layout->addWidget(threshold);
    layout->addWidget(DialogButtons(*this, "MARK"));
    FinishDialog(*this);
}

void CAutomarkDlg::accept() {
    // These arrays must list the methods in the same order as the constructor's control table,
    // because index k pairs a row with its bit and threshold.
    const uint32_t bits[] = {kMethodTags, kMethodContent, kMethodPrecise};
    float AutomarkRules::*thresholds[] = {&AutomarkRules::tags, &AutomarkRules::content,
                                          &AutomarkRules::precise};
    // The mask is rebuilt from zero, so an unticked box clears its bit. Thresholds are stored for
    // every method, ticked or not.
    m_rules.methods = 0;
    for (size_t k = 0; k < m_methods.size(); ++k) {
        if (m_methods[k].box->isChecked()) {
            m_rules.methods |= bits[k];
        }
        m_rules.*thresholds[k] = PercentFraction(m_methods[k].slider->value());
    }
    m_rules.order = m_criteria->Order();
    SaveAutomarkRules(m_rules);
    QDialog::accept();
}
