/*
 * Decoder rows from a CDecodersPageModel are shown in a three-column tree, with check boxes, up
 * and down arrows for the order and a line edit for the selected row's extensions. Every user
 * change goes to the model first, and FillRow then repaints that row from the model, so the
 * widgets never hold state of their own. Because FillRow itself changes items, m_filling marks
 * those writes so the itemChanged handler ignores them. Load must be called once the model has its
 * rows.
 */
#include "ui/dialogs/DecodersPage.h"

#include "app/Translator.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/options/DecodersPage.h"
#include "ui/dialogs/ArrowButtons.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

CDecodersPage::CDecodersPage(CDecodersPageModel& model) : m_model(model) {
    m_list = new QTreeWidget;
    NameControl(*m_list, 1098);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // These fixed widths apply only until Load sizes the columns to their contents.
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({ToQString(Translate(u"DECODERS_NAME")),
                             ToQString(Translate(u"DECODERS_LIBRARY")),
                             ToQString(Translate(u"DECODERS_EXTENSIONS"))});
    m_list->setColumnWidth(0, 200);
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(2, 140);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_up = MakeArrowButton(true, 1090, this);
    m_down = MakeArrowButton(false, 1089, this);
    m_extensionsLabel = new QLabel(QStringLiteral("DECODERS_FILE_EXTENSIONS"));
    NameControl(*m_extensionsLabel, 1100);
    m_extensions = new QLineEdit;
    NameControl(*m_extensions, 1099);
    // The line edit stops typing at the model's extensions length.
    m_extensions->setMaxLength(static_cast<int>(CDecodersPageModel::kExtensionsLength));
    // The label's mnemonic moves focus to the extensions box.
    m_extensionsLabel->setBuddy(m_extensions);

    auto* arrows = new QVBoxLayout;
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    arrows->addStretch(1);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0, 1, 2);
    layout->addLayout(arrows, 0, 2);
    layout->addWidget(m_extensionsLabel, 1, 0);
    layout->addWidget(m_extensions, 1, 1);
    layout->setColumnStretch(1, 1);
    TranslateWidgetTree(*this);
    // With the list still empty, this disables the arrows and the extensions box before any signal
    // is connected.
    OnSelectionChanged();

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDecodersPage::OnSelectionChanged);
    // itemChanged also fires for the texts and colours that FillRow sets. Only a user's tick in
    // column 0 that disagrees with the model toggles it, so each real click toggles the model
    // exactly once.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const auto row = static_cast<size_t>(m_list->indexOfTopLevelItem(item));
        const bool ticked = item->checkState(0) == Qt::Checked;
        if (m_filling || column != 0 || ticked == m_model.IsEnabled(row)) {
            return;
        }
        m_model.Toggle(row);
        // Repaints the row so that its text turns grey or normal with the new state.
        FillRow(row);
    });
    connect(m_up, &QToolButton::clicked, this, [this] { Move(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { Move(false); });
    // textEdited fires only on typing, not on the setText in OnSelectionChanged, so showing a
    // row's extensions never writes them back.
    connect(m_extensions, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<size_t> row = Selected()) {
            m_model.SetExtensions(*row, FromQString(text));
            FillRow(*row);
        }
    });
}

void CDecodersPage::Load() {
    // The items are created while the guard is set, so any change signals from setting flags are
    // ignored. FillRow sets the guard again around each row.
    m_filling = true;
    m_list->clear();
    for (size_t row = 0; row < m_model.RowCount(); ++row) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }
    m_filling = false;
    for (size_t row = 0; row < m_model.RowCount(); ++row) {
        FillRow(row);
    }
    // Names and library files are longer here than fixed columns hold; the extensions take the rest.
    // The extensions fill what is left, cut with an ellipsis; the tooltip has them whole.
    if (m_model.RowCount() != 0) {
        m_list->resizeColumnToContents(0);
        m_list->resizeColumnToContents(1);
        // For example, a viewport of 600 with columns of 250 and 120 leaves 230 for the
        // extensions. When the first two columns already fill the viewport, the extensions still
        // get 80.
        const int rest = m_list->viewport()->width() - m_list->columnWidth(0) - m_list->columnWidth(1);
        m_list->setColumnWidth(2, std::max(rest, 80));
    }
    // clear() dropped the selection, so the arrows and the extensions box are reset.
    OnSelectionChanged();
}

std::optional<size_t> CDecodersPage::Selected() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // indexOfTopLevelItem gives -1 for an item that is not at top level, and that becomes no
    // selection.
    const int row = m_list->indexOfTopLevelItem(selected.front());
    return row >= 0 ? std::optional<size_t>(static_cast<size_t>(row)) : std::nullopt;
}

void CDecodersPage::FillRow(size_t row) {
    // A row past the end yields null and is skipped.
    QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(row));
    if (item == nullptr) {
        return;
    }
    m_filling = true;
    const bool enabled = m_model.IsEnabled(row);
    item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
    // A decoder that is switched off reads grey, as the list's own disabled text.
    const QBrush text =
        m_list->palette().brush(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < 3; ++column) {
        // Columns 0 to 2 are cast to the model's Column values, so the model's column order must
        // match the tree's.
        item->setText(column, ToQString(m_model.Text(row, static_cast<CDecodersPageModel::Column>(column))));
        item->setForeground(column, text);
    }
    // Column 2 may be cut with an ellipsis, so the tooltip carries the full extensions.
    item->setToolTip(2, item->text(2));
    m_filling = false;
}

void CDecodersPage::Select(size_t row) {
    QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(row));
    // In single-selection mode, making the item current also selects it, which runs
    // OnSelectionChanged.
    m_list->setCurrentItem(item);
    m_list->scrollToItem(item);
}

void CDecodersPage::OnSelectionChanged() {
    const std::optional<size_t> row = Selected();
    m_up->setEnabled(m_model.CanMoveUp(row));
    m_down->setEnabled(m_model.CanMoveDown(row));
    m_extensions->setEnabled(row.has_value());
    m_extensionsLabel->setEnabled(row.has_value());
    // Setting the text does not trigger textEdited. Putting the cursor at 0 shows the start of a
    // long list.
    m_extensions->setText(row ? ToQString(m_model.Text(*row, CDecodersPageModel::kExtensions)) : QString());
    m_extensions->setCursorPosition(0);
}

void CDecodersPage::Move(bool up) {
    const std::optional<size_t> from = Selected();
    const std::optional<size_t> to = up ? m_model.MoveUp(from) : m_model.MoveDown(from);
    if (!to) {
        return;
    }
    // Only the rows at the old and new positions are refilled from the model, and then the
    // selection follows the moved decoder.
    FillRow(*from);
    FillRow(*to);
    Select(*to);
}
