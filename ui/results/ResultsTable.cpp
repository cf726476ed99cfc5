#include "ui/results/ResultsTable.h"

#include "app/Translator.h"
#include "ui/DrawHelpers.h"
#include "ui/Images.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/ResultsCells.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kIndent = 20;
constexpr QColor kMarkedText(136, 0, 0);

QColor FromRgb(uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

} // namespace

QColor GroupShade(const QColor& window) {
    const auto shift = [](int channel) { return channel < 236 ? channel + 20 : channel - 20; };
    return QColor(shift(window.red()), shift(window.green()), shift(window.blue()));
}

CResultsTable::CResultsTable(CResultsModel& model, QObject* parent)
    : QAbstractTableModel(parent), m_model(model) {}

int CResultsTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_model.RowCount();
}

int CResultsTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kSlotCount;
}

QVariant CResultsTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_model.RowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return ToQString(ResultsCellText(m_model, index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::AlignVCenter | (ResultsSlotRightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant CResultsTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kSlotCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return ToQString(Translate(ResultsSlotTitle(section)));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (ResultsSlotRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

void CResultsTable::Reload() {
    beginResetModel();
    endResetModel();
}

void CResultsTable::Repaint() {
    if (m_model.RowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(m_model.RowCount() - 1, kSlotCount - 1));
    }
}

void CResultsTable::Retitle() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kSlotCount - 1);
}

CResultsDelegate::CResultsDelegate(CResultsModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QSize CResultsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for a score bar and a 16-pixel group icon.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

void CResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int row = index.row();
    const int slot = index.column();
    if (row < 0 || row >= m_model.RowCount()) {
        return;
    }
    const ResultRow& model = m_model.Row(row);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    if (!selected && model.group != nullptr && model.group->shade) {
        painter->fillRect(option.rect, GroupShade(option.palette.color(QPalette::Base)));
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    painter->save();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 2;
    QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    if (model.marked) {
        text = kMarkedText;
    }
    painter->setPen(text);
    const QFontMetrics metrics(option.font);
    if (slot == kSlotFile) {
        QFont font = option.font;
        if (model.IsHeader()) {
            font.setBold(true);
        } else {
            area.setLeft(area.left() + kIndent);
        }
        painter->setFont(font);
        const QString path = ToQString(m_model.RowFile(row));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(path, Qt::ElideMiddle, area.width()));
    } else if (slot == kSlotContent || slot == kSlotTags || slot == kSlotPrecise) {
        if (const ResultPair* pair = m_model.RowPair(row); pair != nullptr) {
            const float score =
                slot == kSlotContent ? pair->content : (slot == kSlotTags ? pair->tags : pair->precise);
            const ScoreCell bar = MakeScoreCell(slot, score);
            if (bar.bar) {
                const QRect frame = option.rect.adjusted(3, 2, -3, -2);
                DrawRoundFrame(*painter, frame, option.palette.color(QPalette::Mid),
                               option.palette.color(QPalette::Button), option.palette.color(QPalette::Base));
                QRect fill = frame.adjusted(2, 2, -2, -2);
                fill.setWidth(static_cast<int>(static_cast<float>(fill.width()) * bar.fraction));
                if (fill.width() > 0) {
                    FillGradientV(*painter, FromRgb(bar.top), FromRgb(bar.bottom), fill);
                }
                // Over the bar the text keeps the window text colour, so it stays readable when selected.
                painter->setPen(option.palette.color(QPalette::Text));
            }
            painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine,
                              metrics.elidedText(ToQString(bar.text), Qt::ElideRight, option.rect.width()));
        }
    } else if (slot == kSlotGroup) {
        const int32_t group = m_model.RowFolderGroup(row);
        if (group >= 1 && group <= 4) {
            const QPixmap icon = ImageIcon(img::kGroup1 + static_cast<uint32_t>(group) - 1).pixmap(16, 16);
            painter->drawPixmap(area.left(), area.top() + (area.height() - 16) / 2, icon);
            painter->drawText(area.adjusted(20, 0, 0, 0),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              QStringLiteral("#%1").arg(group));
        } else {
            painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("-"));
        }
    } else {
        const QString value = ToQString(ResultsCellText(m_model, row, slot));
        const Qt::Alignment align = ResultsSlotRightAligned(slot) ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(area, Qt::AlignVCenter | align | Qt::TextSingleLine,
                          metrics.elidedText(value, Qt::ElideRight, area.width()));
    }
    painter->restore();
}
