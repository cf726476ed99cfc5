/*
 * Draws a check box before each tree item and turns a left click or double click on that box, or
 * Space, into a CheckClicked report that skips the tree's own handling. The delegate reads the
 * state from the role given at construction and paints the row background, then the box, then the
 * item shifted right past it. The tree supplies the box geometry both for painting and for hit
 * testing, so the two always agree. A press on a box sets m_boxPressed so the matching release is
 * swallowed as well.
 */
#include "ui/CheckTreeCtrl.h"

#include "ui/core/FolderSelection.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Space between the item's left edge and its box, and between the box and the icon.
constexpr int kBoxMargin = 2;

QSize BoxSize(const QStyle& style, const QWidget* widget) {
    return {style.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
            style.pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget)};
}

} // namespace

CCheckTreeCtrl::CCheckTreeCtrl(int stateRole, QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new CCheckTreeDelegate(*this, stateRole));
}

QRect CCheckTreeCtrl::CheckBoxRect(const QRect& itemRect) const {
    const QSize box = BoxSize(*style(), this);
    // Centred on the row and one pixel lower: a 20-pixel row at top 0 with a 13-pixel box has
    // centre y 9, so the box top is 9 - 6 + 1 = 4.
    return {itemRect.left() + kBoxMargin, itemRect.center().y() - box.height() / 2 + 1, box.width(),
            box.height()};
}

QModelIndex CCheckTreeCtrl::CheckBoxAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    // The point must be on an item and also inside that item's box rectangle.
    if (!index.isValid() || !CheckBoxRect(visualRect(index)).contains(point)) {
        return {};
    }
    return index;
}

bool CCheckTreeCtrl::ClickOnBox(QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) {
        return false;
    }
    const QModelIndex index = CheckBoxAt(event.position().toPoint());
    if (!index.isValid()) {
        return false;
    }
    // Marks the press so mouseReleaseEvent swallows its release instead of letting the tree act on
    // it.
    m_boxPressed = true;
    event.accept();
    Q_EMIT CheckClicked(index);
    return true;
}

void CCheckTreeCtrl::mousePressEvent(QMouseEvent* event) {
    if (!ClickOnBox(*event)) {
        QTreeView::mousePressEvent(event);
    }
}

void CCheckTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The release of a press on a box belongs to that press.
    if (m_boxPressed && event->button() == Qt::LeftButton) {
        // Cleared here, so only the one release after a box press is swallowed.
        m_boxPressed = false;
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void CCheckTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on a box is a second click, not an expansion.
    if (!ClickOnBox(*event)) {
        QTreeView::mouseDoubleClickEvent(event);
    }
}

void CCheckTreeCtrl::keyPressEvent(QKeyEvent* event) {
    // Space is consumed even when there is no current item; only the current item is reported,
    // never the selection.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        if (currentIndex().isValid()) {
            Q_EMIT CheckClicked(currentIndex());
        }
        return;
    }
    QTreeView::keyPressEvent(event);
}

CCheckTreeDelegate::CCheckTreeDelegate(CCheckTreeCtrl& tree, int stateRole)
    : QStyledItemDelegate(&tree), m_tree(tree), m_stateRole(stateRole) {}

void CCheckTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto state = static_cast<CheckState>(index.data(m_stateRole).toInt());
    QStyleOptionViewItem shifted = option;
    // Items without a box keep the full rectangle, so their text is not shifted.
    if (state == CheckState::None) {
        QStyledItemDelegate::paint(painter, shifted, index);
        return;
    }
    const QStyle* style = option.widget != nullptr ? option.widget->style() : m_tree.style();
    // The row's background first, so the box sits on the selection colour like the text does.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are cleared so this pass draws only the panel; the delegate's own paint below
    // draws them.
    background.text.clear();
    background.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

    QStyleOptionButton box;
    box.rect = m_tree.CheckBoxRect(option.rect);
    box.palette = option.palette;
    box.direction = option.direction;
    // Covered and MixedDisabled draw a greyed box, with the disabled colour group set below.
    const bool enabled =
        state == CheckState::Unchecked || state == CheckState::Checked || state == CheckState::Mixed;
    box.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    // Covered shows as ticked and MixedDisabled as partial; every other state, Unchecked among
    // them, shows as empty.
    switch (state) {
    case CheckState::Covered:
    case CheckState::Checked:
        box.state |= QStyle::State_On;
        break;
    case CheckState::MixedDisabled:
    case CheckState::Mixed:
        box.state |= QStyle::State_NoChange;
        break;
    default:
        box.state |= QStyle::State_Off;
        break;
    }
    if (!enabled) {
        box.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);

    // The item starts two margins after the box: with a 13-pixel box at L + 2, its right edge is L
    // + 14, so the text starts at L + 19.
    shifted.rect.setLeft(box.rect.right() + 1 + 2 * kBoxMargin);
    QStyledItemDelegate::paint(painter, shifted, index);
}

QSize CCheckTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QRect box = m_tree.CheckBoxRect(QRect(0, 0, 1, size.height()));
    // The box placed at x 0 ends at its right edge; with a 13-pixel box that is 14, so the width
    // grows by 14 + 1 + 4 = 19, the same shift that paint applies.
    size.rwidth() += box.right() + 1 + 2 * kBoxMargin;
    // Keeps a one-pixel gap above and below the box on rows shorter than it.
    size.setHeight(std::max(size.height(), box.height() + 2));
    return size;
}
