/*
 * Builds the network tab. It has a painted header that shows the standing, a red issue label that
 * shows only when there is issue text, and a list of searches backed by the collector.
 * CNetworkView owns the three parts and reads the standing through m_standing, a callable that the
 * header holds a copy of. Refresh repaints the header, resets the issue text and syncs the list
 * model, keeping the current and selected rows where FollowRow maps them. CNetListModel holds only
 * a row count and fetches each cell from the collector when asked. Activating a row, or choosing
 * the answers command in its menu, opens that row's answers dialog.
 */
#include "ui/NetworkView.h"

#include "app/Translator.h"
#include "ui/MenuRenderer.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FrameNetwork.h"
#include "ui/core/NetViewModel.h"
#include "ui/core/ResGenerator.h"
#include "ui/dialogs/NetAnswersDlg.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The header height is fixed by the constructor and also used in sizeHint.
constexpr int kHeaderHeight = 40;
constexpr int kLabelGap = 5;
constexpr int kGroupGap = 30;

// Uses the item's own colour when it has one, otherwise the palette's window text colour.
QColor ColourOf(const ColouredText& text, const QPalette& palette) {
    return text.colour ? QColor(text.colour->r, text.colour->g, text.colour->b)
                       : palette.color(QPalette::WindowText);
}

QFont PaneFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Draws `text` right-aligned against `right` in `band`; returns its left edge.
int DrawRight(QPainter& painter, const QFont& font, const QColor& colour, const QString& text, int right,
              const QRect& band) {
    painter.setFont(font);
    painter.setPen(colour);
    // The text box is exactly as wide as the text and ends at right, so the returned left edge is
    // right minus width.
    const int width = QFontMetrics(font).horizontalAdvance(text);
    painter.drawText(QRect(right - width, band.top(), width, band.height()),
                     Qt::AlignVCenter | Qt::AlignRight, text);
    return right - width;
}

int WidthOf(const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text);
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

CNetHeaderPane::CNetHeaderPane(StandingSource standing, QWidget* parent)
    : QWidget(parent), m_standing(std::move(standing)) {
    setObjectName(QStringLiteral("NetHeaderPane"));
    setFixedHeight(kHeaderHeight);
}

QSize CNetHeaderPane::sizeHint() const {
    return {600, kHeaderHeight};
}

void CNetHeaderPane::paintEvent(QPaintEvent*) {
    // The model is rebuilt from the standing on every paint, so a call to update() is enough to
    // show new values.
    const NetHeaderModel model = BuildNetHeader(m_standing(), Translate);
    QPainter painter(this);
    const QRect client = rect();
    QLinearGradient background(client.topLeft(), client.bottomLeft());
    background.setColorAt(0, palette().color(QPalette::Window).lighter(106));
    background.setColorAt(1, palette().color(QPalette::Window).darker(104));
    painter.fillRect(client, background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(client.bottomLeft(), client.bottomRight());

    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::WindowText);
    const QRect top(0, 0, client.width(), client.height() / 2);
    // An odd height gives its extra pixel to the bottom half: a height of 41 gives a top of 20 and
    // a bottom of 21.
    const QRect bottom(0, client.height() / 2, client.width(), client.height() - client.height() / 2);
    const QFont big = PaneFont(24, false);
    const QFont bigBold = PaneFont(24, true);
    const QFont small = PaneFont(14, false);
    const QFont smallBold = PaneFont(14, true);

    // Groups are laid out from the right; one that would not fit whole is left out with those after it.
    int x = client.right() - 10;
    // A group fits only if it leaves at least 4 pixels at the left. With x at 590, a group 600
    // wide fails because 590 - 600 < 4.
    const auto fits = [&x](int width) { return x - width >= 4; };
    const int ratingWidth =
        WidthOf(bigBold, Q(model.rating.text)) + kLabelGap + WidthOf(big, Q(model.ratingLabel));
    // When even the rating does not fit, only the background and the bottom line are drawn.
    if (!fits(ratingWidth)) {
        return;
    }
    x = DrawRight(painter, bigBold, ColourOf(model.rating, pal), Q(model.rating.text), x, client);
    x = DrawRight(painter, big, text, Q(model.ratingLabel), x - kLabelGap, client);

    // Two lines share one value column and one label column.
    const auto pair = [&](const ColouredText& upper, const ColouredText& lower,
                          const std::u16string& upperLabel, const std::u16string& lowerLabel) {
        const int valueWidth = std::max(WidthOf(small, Q(upper.text)), WidthOf(small, Q(lower.text)));
        const int labelWidth = std::max(WidthOf(small, Q(upperLabel)), WidthOf(small, Q(lowerLabel)));
        // The gap is taken off before the test, and a group that fails then ends the painting.
        x -= kGroupGap;
        if (!fits(valueWidth + kLabelGap + labelWidth)) {
            return false;
        }
        DrawRight(painter, small, ColourOf(upper, pal), Q(upper.text), x, top);
        DrawRight(painter, small, ColourOf(lower, pal), Q(lower.text), x, bottom);
        // Labels end one gap left of the wider value. With x at 400 and values 50 wide, labels end
        // at 345; labels 80 wide then leave x at 265.
        const int labelRight = x - valueWidth - kLabelGap;
        DrawRight(painter, small, text, Q(upperLabel), labelRight, top);
        DrawRight(painter, small, text, Q(lowerLabel), labelRight, bottom);
        x = labelRight - labelWidth;
        return true;
    };
    if (!pair(model.known, model.active, model.knownLabel, model.activeLabel)) {
        return;
    }
    x -= kGroupGap;
    // The state takes only the top line, so the bottom line stays empty beneath it.
    if (!fits(WidthOf(smallBold, Q(model.state.text)) + kLabelGap + WidthOf(small, Q(model.stateLabel)))) {
        return;
    }
    const int stateLeft =
        DrawRight(painter, smallBold, ColourOf(model.state, pal), Q(model.state.text), x, top);
    x = DrawRight(painter, small, text, Q(model.stateLabel), stateLeft - kLabelGap, top);
    // The result is ignored because nothing is drawn after this group.
    pair(model.processed, model.requested, model.processedLabel, model.requestedLabel);
}

CNetListModel::CNetListModel(CNetCollector& collector, QObject* parent)
    : QAbstractTableModel(parent), m_collector(collector) {}

int CNetListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

int CNetListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(NetListColumns().size());
}

QVariant CNetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        // Each column's alignment comes from its NetListColumns entry.
        const bool right = NetListColumns()[static_cast<size_t>(index.column())].rightAligned;
        return QVariant::fromValue(
            Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    // Tooltips ask for the same text as the cell.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    std::u16string text;
    // A row that vanished or a column the collector does not know stays empty.
    if (Failed(m_collector.GetItem(text, static_cast<size_t>(index.row()), index.column()))) {
        return {};
    }
    return QString::fromStdU16String(text);
}

QVariant CNetListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    const NetColumn& column = NetListColumns()[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) {
        return QString::fromStdU16String(Translate(column.key));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(
            Qt::Alignment((column.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return {};
}

std::optional<size_t> CNetListModel::Sync() {
    const size_t count = m_collector.Count();
    // An unchanged count keeps the model and returns nothing, so the caller leaves the selection
    // alone.
    if (count == m_count) {
        if (count != 0) {
            // New answers for shown searches change their cells.
            Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(count) - 1, columnCount() - 1));
        }
        return std::nullopt;
    }
    const size_t old = m_count;
    // A changed count resets the model, which drops the view's selection, and returns the old
    // count so Refresh can place it again.
    beginResetModel();
    m_count = count;
    endResetModel();
    return old;
}

void CNetListModel::Retranslate() {
    // Makes the view read the header texts again through Translate in the new language.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

CAutoSizeListCtrl::CAutoSizeListCtrl(QWidget* parent) : QTreeView(parent) {
    for (const NetColumn& column : NetListColumns()) {
        // The columns' starting widths are kept as the base that every resize spreads from.
        m_initial.push_back(column.width);
    }
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void CAutoSizeListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (m_menu) {
        m_menu(event->reason() == QContextMenuEvent::Keyboard, event->globalPos());
        event->accept();
    }
}

void CAutoSizeListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Widths are spread over the view's width less both frame edges, giving room to a scroll bar
    // while it is visible.
    const std::vector<int32_t> widths = DistributeColumnWidths(
        m_initial, event->size().width() - 2 * frameWidth(), verticalScrollBar()->isVisible(), scrollBar);
    for (size_t i = 0; i < widths.size(); ++i) {
        setColumnWidth(static_cast<int>(i), widths[i]);
    }
}

CNetworkView::CNetworkView(IFrameNetwork& network, QWidget* parent)
    : QWidget(parent), m_network(network), m_standing([&network] { return network.GetStanding(); }) {
    m_header = new CNetHeaderPane(m_standing, this);
    m_issue = new QLabel(this);
    m_issue->setObjectName(QStringLiteral("ctlNetIssue"));
    m_issue->setWordWrap(true);
    m_issue->setContentsMargins(10, 6, 10, 6);
    m_issue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    {
        QPalette palette = m_issue->palette();
        // The issue label is painted in kBadRed and stays hidden until Refresh finds text for it.
        palette.setColor(QPalette::WindowText, QColor(kBadRed.r, kBadRed.g, kBadRed.b));
        m_issue->setPalette(palette);
    }
    m_issue->hide();
    m_list = new CAutoSizeListCtrl(this);
    m_list->setObjectName(QStringLiteral("ctlNetList"));
    m_model = new CNetListModel(network.Collector(), m_list);
    m_list->setModel(m_model);
    connect(m_list, &QTreeView::activated, this,
            [this](const QModelIndex& index) { OpenAnswers(static_cast<size_t>(index.row())); });
    // A mouse menu opens where the mouse was clicked. A keyboard menu opens beside the current
    // row, or not at all when there is no usable row.
    m_list->SetMenuHandler([this](bool keyboard, const QPoint& globalPosition) {
        if (!keyboard) {
            ShowContextMenu(globalPosition);
        } else if (const std::optional<QPoint> point = KeyboardMenuPoint()) {
            ShowContextMenu(*point);
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_issue);
    layout->addWidget(m_list, 1);
    // The default opener runs CNetAnswersDlg modally over the top-level window and gives it
    // m_ownChanges through TellWrites.
    m_opener = [this](const std::u16string& path, std::vector<NetAnswer> answers) {
        CNetAnswersDlg dialog(path, std::move(answers), window());
        dialog.TellWrites(m_ownChanges);
        dialog.Run();
    };
}

void CNetworkView::SetStandingSource(StandingSource standing) {
    // Both the view and the header switch to the new source, and the refresh shows its values at
    // once.
    m_standing = std::move(standing);
    m_header->SetStandingSource(m_standing);
    Refresh();
}

std::optional<QPoint> CNetworkView::KeyboardMenuPoint() const {
    const QModelIndex current = m_list->currentIndex();
    const std::optional<size_t> row = UsableRow(
        current.isValid() ? std::optional<size_t>(static_cast<size_t>(current.row())) : std::nullopt,
        static_cast<size_t>(m_model->rowCount()));
    if (!row) {
        return std::nullopt;
    }
    const QRect bounds = m_list->visualRect(m_model->index(static_cast<int>(*row), 0));
    // The point lies 20 pixels in from the viewport's left, at the row's vertical centre.
    return m_list->viewport()->mapToGlobal(QPoint(20, bounds.center().y()));
}

void CNetworkView::Refresh() {
    m_header->update();
    const std::u16string issue = NetIssueText(m_standing(), Translate, ClockText);
    m_issue->setText(QString::fromStdU16String(issue));
    // Empty issue text hides the label, so the list moves up.
    m_issue->setVisible(!issue.empty());
    QItemSelectionModel* selection = m_list->selectionModel();
    const QModelIndex current = m_list->currentIndex();
    const QModelIndexList selected = selection->selectedRows();
    const auto rowOf = [](const QModelIndex& index) {
        return index.isValid() ? std::optional<size_t>(static_cast<size_t>(index.row())) : std::nullopt;
    };
    // The current and selected rows are read before Sync, because a reset loses them.
    const std::optional<size_t> currentRow = rowOf(current);
    const std::optional<size_t> selectedRow = selected.isEmpty() ? std::nullopt : rowOf(selected.front());
    const int column = current.isValid() ? current.column() : 0;
    const std::optional<size_t> oldCount = m_model->Sync();
    if (!oldCount) {
        return;
    }
    const size_t count = static_cast<size_t>(m_model->rowCount());
    const std::optional<size_t> newCurrent = FollowRow(currentRow, *oldCount, count);
    const std::optional<size_t> newSelected = FollowRow(selectedRow, *oldCount, count);
    if (newCurrent) {
        // NoUpdate moves the current index, keeping its column, without touching the selection.
        selection->setCurrentIndex(m_model->index(static_cast<int>(*newCurrent), column),
                                   QItemSelectionModel::NoUpdate);
    }
    if (newSelected) {
        selection->select(m_model->index(static_cast<int>(*newSelected), 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void CNetworkView::Retranslate() {
    Refresh();
    // The headers are refreshed after the body, once the language has changed.
    m_model->Retranslate();
}

void CNetworkView::OpenAnswers(size_t row) {
    CNetCollector& collector = m_network.Collector();
    std::u16string path;
    // Column 1 is read as the path; a failed read, a failed fill or no answers opens nothing.
    if (Failed(collector.GetItem(path, row, 1))) {
        return;
    }
    std::vector<NetAnswer> answers;
    if (Failed(collector.Fill(row, answers)) || answers.empty()) {
        return;
    }
    m_opener(path, std::move(answers));
}

bool CNetworkView::ShowContextMenu(const QPoint& screenPosition) {
    const QModelIndex current = m_list->currentIndex();
    const std::optional<size_t> row = UsableRow(
        current.isValid() ? std::optional<size_t>(static_cast<size_t>(current.row())) : std::nullopt,
        static_cast<size_t>(m_model->rowCount()));
    // Returns false, with no menu, when there is no usable current row.
    if (!row) {
        return false;
    }
    // The standing's signedValid flag is passed to the menu builder.
    const Menu menu = CResGenerator::CreateEditMenu(m_standing().signedValid);
    // The popup uses no shared actions, so its chosen id is handled here, and only kShowAnswers
    // does anything.
    if (ExecPopup(menu, screenPosition, this) == cmd::kShowAnswers) {
        OpenAnswers(*row);
    }
    return true;
}
