/*
 * Builds the pane's editable combo boxes and keeps them in step with the tag pane model, which
 * holds all editing state. User typing goes to the model's Type and a chosen entry to its Choose.
 * After a choice, and after AddFile, Apply or ApplyAndClear, the boxes are redrawn from the model
 * through Show. Files that could not be written reach the user through the m_report sink. The
 * resize and paint handlers lay out the first four slots in a left column and the rest in a right
 * column, with a label drawn above each box.
 */
#include "ui/dialogs/TagEditorPane.h"

#include "app/Translator.h"
#include "plugins/Taggers.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/StringList.h"
#include "ui/dialogs/TagFieldBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace {

// Pixel sizes for the box font and the label font, the pane's minimum and preferred widths, and
// the tops of the four box rows.
constexpr int kBoxFontPixels = 16;
constexpr int kLabelFontPixels = 13;
constexpr int kMinWidth = 300;
constexpr int kPreferredWidth = 500;
constexpr int kRowTops[] = {15, 61, 107, 153};
// Labels sit in a strip this tall, starting 15 pixels above their row's top.
constexpr int kLabelHeight = 14;
// Controls 1 to 7 in creation and Tab order.
constexpr int kFirstBoxId = 1;

// Slots 0 to 3 fill the left column's rows in order; later slots restart at row 0 in the right
// column, so slot 5 goes on row 1.
int RowOf(int slot) {
    return slot < 4 ? slot : slot - 4;
}

} // namespace

// The members are declared in the order m_taggers, m_ownAccess, m_model, so the taggers exist
// before the access wraps them, and the access exists before the model takes it.
CTagEditorPane::CTagEditorPane(QWidget* parent)
    : QWidget(parent), m_taggers(std::make_unique<CTaggers>()),
      m_ownAccess(std::make_unique<CTaggerAccess>(*m_taggers)), m_model(*m_ownAccess) {
    Create();
}

// m_taggers and m_ownAccess stay null here, so TellWrites does nothing on this path.
CTagEditorPane::CTagEditorPane(ITagAccess& tags, QWidget* parent) : QWidget(parent), m_model(tags) {
    Create();
}

void CTagEditorPane::TellWrites(OwnChangesSink told) {
    if (m_ownAccess) {
        m_ownAccess->TellWrites(std::move(told));
    }
}

CTagEditorPane::~CTagEditorPane() {
    // Nobody is left to tell about a failed write here; the model logs it.
    m_model.Apply();
    m_model.SaveHistories();
}

void CTagEditorPane::Create() {
    QFont boxFont = font();
    boxFont.setPixelSize(kBoxFontPixels);
    // Each box gets control id kFirstBoxId plus its slot, so slot 0 is control 1.
    for (int slot = 0; slot < CTagPaneModel::kSlots; ++slot) {
        auto* box = new QComboBox(this);
        NameControl(*box, kFirstBoxId + slot);
        box->setEditable(true);
        box->setFont(boxFont);
        // Typed text is the model's business: no completion, no entries added on Enter.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setMaxVisibleItems(20);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(4);
        // textEdited fires only for the user's typing, not for setEditText, so Show's own rewrites
        // never loop back into the model.
        connect(box->lineEdit(), &QLineEdit::textEdited, this,
                [this, slot](const QString& text) { m_model.Type(slot, FromQString(text)); });
        // The model may change both the text and the entries on a choice, so the box is redrawn
        // from it at once.
        connect(box, &QComboBox::activated, this, [this, slot](int index) {
            m_model.Choose(slot, index);
            Show(slot);
        });
        m_boxes[static_cast<size_t>(slot)] = box;
    }
    ShowAll();
    // The default sink is a window-modal warning that deletes itself on close; SetReportSink
    // replaces it.
    m_report = [this](const QString& text) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrovane"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

// Signals are blocked while the box is rebuilt, so the rebuild's clear and index changes raise no
// activated signal for the model.
void CTagEditorPane::Show(int slot) {
    QComboBox& box = Box(slot);
    const FieldBoxState& state = m_model.Box(slot);
    const QSignalBlocker block(box);
    // The items are rebuilt only when the model's entries differ in count or text; with equal
    // entries, only the selection and text are set.
    bool same = box.count() == static_cast<int>(state.entries.size());
    for (int i = 0; same && i < box.count(); ++i) {
        same = FromQString(box.itemText(i)) == state.entries[static_cast<size_t>(i)];
    }
    if (!same) {
        box.clear();
        QStringList items;
        for (const std::u16string& entry : state.entries) {
            items << ToQString(entry);
        }
        box.addItems(items);
    }
    box.setCurrentIndex(state.selection);
    const QString text = ToQString(state.text);
    // Setting equal text is skipped, so a box the user is typing in keeps its cursor.
    if (box.currentText() != text) {
        box.setEditText(text);
    }
    LockTagFieldBox(*box.lineEdit(), m_model.ShowsLongValue(slot));
    if (!box.hasFocus()) {
        // A narrow box shows the start of its text, not the end.
        box.lineEdit()->setCursorPosition(0);
    }
}

void CTagEditorPane::ShowAll() {
    for (int slot = 0; slot < CTagPaneModel::kSlots; ++slot) {
        Show(slot);
    }
}

// The boxes are redrawn after the model takes the file, whatever the result, and the result goes
// to the caller.
HResult CTagEditorPane::AddFile(const std::u16string& path) {
    const HResult result = m_model.AddFile(path);
    ShowAll();
    return result;
}

// Boxes are redrawn before any failure message, so the message appears over the model's new state.
void CTagEditorPane::Apply() {
    const std::vector<TagsLeft> failed = m_model.Apply();
    ShowAll();
    Report(failed);
}

void CTagEditorPane::ApplyAndClear() {
    const std::vector<TagsLeft> failed = m_model.ApplyAndClear();
    ShowAll();
    Report(failed);
}

// Nothing is shown when every write succeeded or when the sink was set to an empty function.
void CTagEditorPane::Report(const std::vector<TagsLeft>& failed) {
    if (failed.empty() || !m_report) {
        return;
    }
    m_report(ToQString(TagsNotWrittenMessage(failed)));
}

// The model's tag access does the work, so the test constructor's tags are used here too.
ConvertReport CTagEditorPane::Convert(bool toTags, const std::u16string& pattern,
                                      const std::vector<std::u16string>& paths) {
    return ConvertFiles(m_model.Tags(), toTags, pattern, paths);
}

// The last box stands in for all the boxes; its style gives the full width of a box that holds
// just the marker text.
TagPaneColumns CTagEditorPane::ColumnWidths() const {
    // Wide enough for the unchanged marker, with the box's frame and arrow.
    const QComboBox& box = *m_boxes[CTagPaneModel::kSlots - 1];
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = true;
    const QSize text(box.fontMetrics().horizontalAdvance(ToQString(UnchangedMarker())),
                     box.fontMetrics().height());
    // LayoutTagPane splits the pane's width into the two column widths, given that smallest box
    // width.
    const int markerWidth = box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &box).width();
    return LayoutTagPane(width(), markerWidth);
}

QSize CTagEditorPane::sizeHint() const {
    return {kPreferredWidth, minimumSizeHint().height()};
}

// The height reaches the bottom of the fourth row, which is its top plus a box's height, with 4
// pixels to spare.
QSize CTagEditorPane::minimumSizeHint() const {
    return {kMinWidth, kRowTops[3] + m_boxes[0]->sizeHint().height() + 4};
}

// Left boxes start at x 2 and are the first width less 2 wide; right boxes start 12 pixels past
// the first width.
void CTagEditorPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const TagPaneColumns columns = ColumnWidths();
    for (int slot = 0; slot < CTagPaneModel::kSlots; ++slot) {
        QComboBox& box = Box(slot);
        const int top = kRowTops[RowOf(slot)];
        const int height = box.sizeHint().height();
        if (slot < 4) {
            box.setGeometry(2, top, columns.first - 2, height);
        } else {
            box.setGeometry(columns.first + 12, top, columns.second, height);
        }
    }
}

// Each label is drawn 15 pixels above its box, at the box's x and column width, and elided on the
// right when too long.
void CTagEditorPane::paintEvent(QPaintEvent*) {
    if (width() == 0) {
        return;
    }
    QPainter painter(this);
    QFont labelFont = font();
    labelFont.setPixelSize(kLabelFontPixels);
    painter.setFont(labelFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const TagPaneColumns columns = ColumnWidths();
    const QFontMetrics metrics(labelFont);
    for (int slot = 0; slot < CTagPaneModel::kSlots; ++slot) {
        const int x = slot < 4 ? 2 : columns.first + 12;
        const int width = slot < 4 ? columns.first : columns.second;
        const int top = kRowTops[RowOf(slot)] - 15;
        const QString text =
            metrics.elidedText(ToQString(Translate(CTagPaneModel::LabelKey(slot))), Qt::ElideRight, width);
        painter.drawText(QRect(x, top, width, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}
