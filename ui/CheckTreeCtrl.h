#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

// A tree whose items carry a check box drawn from the model's check-state role (ui/core CheckState).
// A left click on a box, or Space, reports the item through CheckClicked and does nothing else: the
// current item and the selection stay where they are. Other clicks and keys work as in any tree.
class CCheckTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    // `stateRole` is the model role that holds the CheckState.
    explicit CCheckTreeCtrl(int stateRole, QWidget* parent = nullptr);

    // Where an item whose row occupies `itemRect` draws its box.
    QRect CheckBoxRect(const QRect& itemRect) const;
    // The item shown at `point` (viewport coordinates) when the point lies on its box; invalid otherwise.
    QModelIndex CheckBoxAt(const QPoint& point) const;

Q_SIGNALS:
    void CheckClicked(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A left press on a box: reported and consumed.
    bool ClickOnBox(QMouseEvent& event);

    bool m_boxPressed = false;
};

// Draws the box before the item's icon and text.
class CCheckTreeDelegate : public QStyledItemDelegate {
public:
    CCheckTreeDelegate(CCheckTreeCtrl& tree, int stateRole);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const CCheckTreeCtrl& m_tree;
    int m_stateRole;
};
