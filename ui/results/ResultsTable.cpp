/*
 * Gives Qt's views the cell text and alignment of the results list and paints each cell from the
 * results model. The table answers the display and tooltip roles with the same model text. The
 * delegate reads the row from the model and draws by slot: elided file paths, score bars, folder
 * group icons or plain text. Both ignore rows at or past the model's current row count, so nothing
 * is drawn for rows the view has not reloaded away yet.
 */
#include "ui/results/ResultsTable.h"

#include "ui/DrawHelpers.h"
#include "ui/Images.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/ResultsCells.h"

#include <QPainter>

namespace {

constexpr int kIndent = 20;

// Splits a packed 0xRRGGBB value into its three channels; bits above the lowest 24 are ignored.
QColor FromRgb(uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

} // namespace

QColor GroupShade(const QColor& window) {
    // Each channel moves 20 away from the nearer end: 240 becomes 220 and 30 becomes 50, so the
    // shade stands apart from the base in both light and dark palettes.
    const auto shift = [](int channel) { return channel < 236 ? channel + 20 : channel - 20; };
    return QColor(shift(window.red()), shift(window.green()), shift(window.blue()));
}

CResultsTable::CResultsTable(CResultsModel& model, QObject* parent)
    : CReportTable({kSlotCount, &ResultsSlotTitle, &ResultsSlotRightAligned}, parent), m_model(model) {}

QVariant CResultsTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_model.RowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Tooltips show the same text as the cell.
        return ToQString(ResultsCellText(m_model, index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (RightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

// Rows leave room for a score bar and a 16-pixel group icon.
CResultsDelegate::CResultsDelegate(CResultsModel& model, QObject* parent)
    : CReportDelegate(8, parent), m_model(model) {}

void CResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int row = index.row();
    const int slot = index.column();
    if (row < 0 || row >= m_model.RowCount()) {
        return;
    }
    const ResultRow& model = m_model.Row(row);
    // Selected rows keep their selection highlight. Only unselected rows of a shaded group get the
    // shade, and it is filled before anything else so it lies underneath.
    if ((option.state & QStyle::State_Selected) == 0 && model.group != nullptr && model.group->shade) {
        painter->fillRect(option.rect, GroupShade(option.palette.color(QPalette::Base)));
    }
    // The painter is restored at the end of paint, so the font and pen set from here on stay
    // within this cell.
    QRect area = BeginCell(*painter, option, index, model.marked);
    const QFontMetrics metrics(option.font);
    if (slot == kSlotFile) {
        QFont font = option.font;
        if (model.IsHeader()) {
            font.setBold(true);
        } else {
            // Rows that are not headers are shifted right by kIndent pixels, under their bold
            // header row.
            area.setLeft(area.left() + kIndent);
        }
        painter->setFont(font);
        const QString path = ToQString(m_model.RowFile(row));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(path, Qt::ElideMiddle, area.width()));
    } else if (slot == kSlotContent || slot == kSlotTags || slot == kSlotPrecise) {
        // Rows without a pair draw nothing in the score slots.
        if (const ResultPair* pair = m_model.RowPair(row); pair != nullptr) {
            const float score =
                slot == kSlotContent ? pair->content : (slot == kSlotTags ? pair->tags : pair->precise);
            const ScoreCell bar = MakeScoreCell(slot, score);
            if (bar.bar) {
                const QRect frame = option.rect.adjusted(3, 2, -3, -2);
                DrawRoundFrame(*painter, frame, option.palette.color(QPalette::Mid),
                               option.palette.color(QPalette::Button), option.palette.color(QPalette::Base));
                QRect fill = frame.adjusted(2, 2, -2, -2);
                // The fill width scales with the score fraction: a 100-pixel inner area at 0.42
                // fills 42 pixels. A fill that rounds to zero width is skipped.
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
        // Only folder groups 1 to 4 have icons, taken in order from kGroup1; any other value shows
        // a dash.
        if (group >= 1 && group <= 4) {
            const QPixmap icon = ImageIcon(img::kGroup1 + static_cast<uint32_t>(group) - 1).pixmap(16, 16);
            painter->drawPixmap(area.left(), area.top() + (area.height() - 16) / 2, icon);
            // The label starts 20 pixels in, past the 16-pixel icon.
            painter->drawText(area.adjusted(20, 0, 0, 0),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              QStringLiteral("#%1").arg(group));
        } else {
            painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("-"));
        }
    } else {
        const QString value = ToQString(ResultsCellText(m_model, row, slot));
        const Qt::Alignment align = ResultsSlotRightAligned(slot) ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(area, static_cast<int>(Qt::AlignVCenter | align | Qt::TextSingleLine),
                          metrics.elidedText(value, Qt::ElideRight, area.width()));
    }
    painter->restore();
}
