/*
 * One file's tag fields are edited against answers from the network. A grid row for each of seven
 * fields holds a copy link, an edit box and the selected answer's value, and a list of answers
 * sits below. Run calls Load, which reads the file into m_original and the boxes and selects the
 * first answer. Each selection change rebuilds m_source and the source labels. The copy links move
 * m_source values into the boxes. Apply passes m_original and the boxes to WriteChangedFields,
 * then closes with 1 or reports the failure and stays open. Index i means the same field in
 * kControls, kAnswerFields, m_edits and m_sources.
 */
#include "ui/dialogs/NetAnswersDlg.h"

#include "app/Translator.h"
#include "ui/FileShell.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/Genres.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/dialogs/CopyLink.h"
#include "ui/dialogs/TagFieldBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Per field: the label's key and control ids (label, box, source value).
struct FieldControls {
    const char16_t* key;
    int label;
    int box;
    int source;
};
// Row i here must describe the same field as kAnswerFields[i], because the constructor indexes
// both with the same i.
constexpr std::array<FieldControls, 7> kControls{{
    {u"TAG_TITLE", 1008, 1031, 1032},
    {u"TAG_ARTIST", 1052, 1035, 1036},
    {u"TAG_ALBUM", 1053, 1037, 1038},
    {u"TAG_COMMENT", 1054, 1039, 1040},
    {u"TAG_YEAR", 1055, 1042, 1043},
    {u"TAG_TRACK", 1056, 1044, 1045},
    {u"TAG_GENRE", 1057, 1051, 1050},
}};

QString Text(const char16_t* key) {
    return QString::fromStdU16String(Translate(key));
}

constexpr int kBoxFontPixels = 24;
constexpr int kSmallFontPixels = 16;

} // namespace

CNetAnswersDlg::CNetAnswersDlg(std::u16string path, std::vector<NetAnswer> answers, QWidget* parent)
    : QDialog(parent), m_path(std::move(path)), m_answers(std::move(answers)) {
    setObjectName(QStringLiteral("NetAnswersDlg"));
    // The title is the translated editor title followed by the file's path.
    setWindowTitle(Text(u"EDITOR_TITLE") + QStringLiteral(": ") + QString::fromStdU16String(m_path));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QFont boxFont(QStringLiteral("Tahoma"));
    boxFont.setPixelSize(kBoxFontPixels);
    QFont smallFont(QStringLiteral("Tahoma"));
    smallFont.setPixelSize(kSmallFontPixels);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (size_t i = 0; i < kControls.size(); ++i) {
        const FieldControls& c = kControls[i];
        // Each link captures its field index, so clicking it copies only that field.
        auto* link = new CCopyLink(
            Text(c.key) + QLatin1Char(':'), c.label, [this, i] { CopyField(i); }, this);
        link->setFont(smallFont);
        const int row = static_cast<int>(i);
        grid->addWidget(link, row, 0);
        // The genre box is an editable combo with no current entry and no completer. Typed names
        // are not added to the list. Its line edit goes into m_edits, so the genre is read and
        // written like every other field.
        if (kAnswerFields[i] == kTagGenre) {
            m_genre = new QComboBox(this);
            m_genre->setEditable(true);
            for (const std::u16string_view name : SortedGenres()) {
                m_genre->addItem(QString::fromStdU16String(std::u16string(name)));
            }
            m_genre->setFont(boxFont);
            m_genre->setCurrentIndex(-1);
            m_genre->setInsertPolicy(QComboBox::NoInsert);
            m_genre->setCompleter(nullptr);
            m_edits[i] = m_genre->lineEdit();
            NameControl(*m_genre, c.box);
            grid->addWidget(m_genre, row, 1);
        } else {
            m_edits[i] = new QLineEdit(this);
            m_edits[i]->setFont(boxFont);
            NameControl(*m_edits[i], c.box);
            grid->addWidget(m_edits[i], row, 1);
        }
        m_sources[i] = new QLabel(this);
        m_sources[i]->setFont(smallFont);
        m_sources[i]->setMinimumWidth(200);
        m_sources[i]->setForegroundRole(QPalette::PlaceholderText);
        // Answers come from peers, so their text is shown as plain text and never as markup.
        m_sources[i]->setTextFormat(Qt::PlainText);
        NameControl(*m_sources[i], c.source);
        grid->addWidget(m_sources[i], row, 2);
    }
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 2);
    auto* copyAll = new CCopyLink(
        Text(u"EDITOR_COPY_ALL"), 1058, [this] { CopyAll(); }, this);
    copyAll->setFont(smallFont);
    // The copy-all link sits under the source column, in the row after the last field.
    grid->addWidget(copyAll, static_cast<int>(kControls.size()), 2);

    m_list = new QTreeWidget(this);
    NameControl(*m_list, 1061);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels(
        {Text(u"NET_ANSWERS"), Text(u"RESULTS_ARTIST"), Text(u"RESULTS_TITLE"), Text(u"RESULTS_ALBUM")});
    const int widths[] = {100, 200, 200, 200};
    for (int column = 0; column < 4; ++column) {
        m_list->setColumnWidth(column, widths[column]);
    }
    m_list->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    // One row per answer, in order, so a row index is also an index into m_answers.
    for (const NetAnswer& answer : m_answers) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::number(answer.votes));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(1, QString::fromStdU16String(answer.artist));
        item->setText(2, QString::fromStdU16String(answer.title));
        item->setText(3, QString::fromStdU16String(answer.album));
    }
    m_list->setMinimumHeight(140);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* apply = buttons->addButton(Text(u"APPLY"), QDialogButtonBox::AcceptRole);
    NameControl(*apply, 1);
    QPushButton* cancel = buttons->addButton(Text(u"CANCEL"), QDialogButtonBox::RejectRole);
    NameControl(*cancel, 2);
    // APPLY runs Apply instead of accept, so a failed write can keep the dialog open. CANCEL
    // closes with 2.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Apply(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(2); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(780, 560);
    // The default sink shows an error box. SetReportSink replaces it.
    m_report = [this](const QString& text) { MakeErrorBox(this, text)->exec(); };
}

bool CNetAnswersDlg::Load() {
    if (Failed(ReadAnswerFields(m_taggers, m_path, m_original))) {
        return false;
    }
    // SetEdited unlocks each box; the lock is then set again for a value that may be cut.
    for (size_t i = 0; i < m_original.size(); ++i) {
        SetEdited(i, QString::fromStdU16String(m_original[i]));
        // Shown whole but never typed into: what the file holds beyond it is unknown, and a write would
        // cut it.
        LockTagFieldBox(*m_edits[i], MayBeCut(m_original[i]));
        m_edits[i]->setCursorPosition(0);
    }
    // Selecting the first answer fills the source column at once.
    if (!m_answers.empty()) {
        QTreeWidgetItem* first = m_list->topLevelItem(0);
        m_list->setCurrentItem(first);
        m_list->scrollToItem(first);
    }
    // Also run directly, because with no answers nothing is selected and no signal fires; the
    // sources are then built from no answer.
    OnSelectionChanged();
    return true;
}

int CNetAnswersDlg::Run() {
    if (!Load()) {
        // The same code as a cancel, and the dialog is never shown.
        return 2;
    }
    CentreOverParent(*this);
    return exec();
}

void CNetAnswersDlg::OnSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
    // Row -1 means no selection, and AnswerSource is then given a null answer.
    m_source = AnswerSource(row >= 0 ? &m_answers[static_cast<size_t>(row)] : nullptr);
    for (size_t i = 0; i < m_sources.size(); ++i) {
        m_sources[i]->setText(QString::fromStdU16String(m_source[i]));
    }
}

void CNetAnswersDlg::SetEdited(size_t field, const QString& text) {
    QLineEdit& box = *m_edits[field];
    // Unlocks first, so a copy can also be written into a box that Load locked.
    LockTagFieldBox(box, false);
    // Room for the text as it is; typing stops at what a field takes.
    box.setMaxLength(std::max(static_cast<int>(kFieldTextLimit), static_cast<int>(text.size())));
    if (kAnswerFields[field] == kTagGenre) {
        // The combo's choice is cleared first, so the box shows the text set next.
        m_genre->setCurrentIndex(-1);
    }
    box.setText(text);
}

FieldTexts CNetAnswersDlg::Edited() const {
    FieldTexts edited;
    for (size_t i = 0; i < edited.size(); ++i) {
        edited[i] = m_edits[i]->text().toStdU16String();
    }
    return edited;
}

void CNetAnswersDlg::CopyField(size_t field) {
    SetEdited(field, QString::fromStdU16String(m_source[field]));
    // Brings the limit back to kFieldTextLimit, and QLineEdit cuts any longer copied answer text
    // to that limit.
    m_edits[field]->setMaxLength(static_cast<int>(kFieldTextLimit));
}

void CNetAnswersDlg::CopyAll() {
    const FieldTexts shown = Edited();
    FieldTexts edited = shown;
    // CopyAnswerFields chooses which fields the answer replaces, working on a copy of what the
    // boxes show.
    CopyAnswerFields(m_source, edited);
    for (size_t i = 0; i < edited.size(); ++i) {
        // Only what the answer replaces: a field kept as it is stays as it was shown.
        if (edited[i] != shown[i]) {
            // A field that comes out unchanged is never rewritten, so it keeps its lock and length
            // limit.
            CopyField(i);
        }
    }
}

void CNetAnswersDlg::Apply() {
    TagsLeft left;
    // WriteChangedFields compares the boxes with the values read at Load, puts in left what it
    // could not write, and reports the writes to m_told.
    if (Failed(WriteChangedFields(m_taggers, m_path, m_original, Edited(), left, m_told))) {
        // The user's choices stay in the boxes, to try again or to cancel.
        m_report(ToQString(TagsNotWrittenMessage({left})));
        return;
    }
    // 1 is the code that Run's caller reads as APPLY.
    done(1);
}
