/*
 * Edits the tags of the model's edited file. Next to each field it shows that field's value for
 * the file selected in a list. Create builds the field boxes, each with a copy link and a grey
 * source label, plus a copy-all link, the file list and the apply buttons. Load fills them from
 * CTagEditorModel. Selecting a row refreshes the source labels, and a copy link puts a label's
 * value into its box. Context-menu commands play, browse, ignore or delete a listed file. OK
 * writes the box texts through the model and keeps the dialog open if writing fails.
 */
#include "ui/dialogs/TagEditorDlg.h"

#include "app/Translator.h"
#include "plugins/Taggers.h"
#include "ui/FileShell.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/StringListBoxes.h"
#include "ui/WidgetHelpers.h"
#include "ui/dialogs/ApplyButtons.h"
#include "ui/dialogs/CopyLink.h"
#include "ui/dialogs/TagFieldBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kEditFontPixels = 24;
constexpr int kSmallFontPixels = 16;
// Caption keys, one per field slot, in slot order.
constexpr const char16_t* kLabelKeys[] = {u"TAG_TITLE", u"TAG_ARTIST", u"TAG_ALBUM", u"TAG_COMMENT",
                                          u"TAG_YEAR",  u"TAG_TRACK",  u"TAG_GENRE"};
struct ListColumn {
    const char16_t* key;
    int width;
};
// File-list columns with their starting widths in pixels.
constexpr ListColumn kColumns[] = {{u"EDITOR_FILENAME", 200},
                                   {u"EDITOR_DURATION", 100},
                                   {u"EDITOR_BITRATE", 100},
                                   {u"EDITOR_SIZE", 100},
                                   {u"EDITOR_FOLDER", 300}};

} // namespace

// This form owns its taggers and the access over them, and binds the model to that access.
CTagEditorDlg::CTagEditorDlg(std::vector<std::u16string> files, ITagEditorHost& host, IFileShell& shell,
                             QWidget* parent)
    : QDialog(parent), m_taggers(std::make_unique<CTaggers>()),
      m_ownAccess(std::make_unique<CTaggerAccess>(*m_taggers)), m_shell(shell),
      m_model(*m_ownAccess, host, std::move(files)) {
    Create();
}

// This form uses the caller's tag access, so m_ownAccess stays null.
CTagEditorDlg::CTagEditorDlg(std::vector<std::u16string> files, ITagEditorHost& host, IFileShell& shell,
                             ITagAccess& tags, QWidget* parent)
    : QDialog(parent), m_shell(shell), m_model(tags, host, std::move(files)) {
    Create();
}

void CTagEditorDlg::TellWrites(OwnChangesSink told) {
    // Only the owning form can pass the sink on; with outside access the call does nothing.
    if (m_ownAccess) {
        m_ownAccess->TellWrites(std::move(told));
    }
}

CTagEditorDlg::~CTagEditorDlg() = default;

void CTagEditorDlg::Create() {
    setSizeGripEnabled(true);
    QFont editFont = font();
    editFont.setPixelSize(kEditFontPixels);
    QFont smallFont = font();
    smallFont.setPixelSize(kSmallFontPixels);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        // Two columns of fields: title, artist, album and comment on the left, the short ones on the right.
        const int column = slot < 4 ? 0 : 1;
        // Slot 5 lands in column 1 with its header in row (5 - 4) * 2 = 2 and its box in row 3;
        // slot 2 lands in column 0, rows 4 and 5.
        const int row = (slot < 4 ? slot : slot - 4) * 2;
        auto* link = new CCopyLink(
            ToQString(Translate(kLabelKeys[slot])) + QLatin1Char(':'), kLinkIds[static_cast<size_t>(slot)],
            [this, slot] { CopyField(slot); }, this);
        link->setFont(smallFont);
        auto* source = new QLabel(this);
        NameControl(*source, kSourceIds[static_cast<size_t>(slot)]);
        source->setFont(smallFont);
        source->setForegroundRole(QPalette::PlaceholderText);
        // Plain text, so a tag value is never read as markup.
        source->setTextFormat(Qt::PlainText);
        source->setMinimumWidth(60);
        m_sources[static_cast<size_t>(slot)] = source;
        // Ignored width, so a long value cannot widen the grid.
        source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* header = new QHBoxLayout();
        header->setSpacing(8);
        header->addWidget(link);
        header->addWidget(source, 1);
        grid->addLayout(header, row, column);
        QWidget* editor = nullptr;
        // Field 7 gets an editable genre combo. Its line edit is kept in m_edits, so every slot is
        // read through a QLineEdit.
        if (kEditorFields[slot] == 7) {
            m_genre = new QComboBox(this);
            m_genre->setEditable(true);
            // With NoInsert and no completer, typing neither adds entries to the list nor
            // completes them.
            m_genre->setInsertPolicy(QComboBox::NoInsert);
            m_genre->setCompleter(nullptr);
            FillGenreCombo(*m_genre, false);
            m_edits[static_cast<size_t>(slot)] = m_genre->lineEdit();
            editor = m_genre;
        } else {
            m_edits[static_cast<size_t>(slot)] = new QLineEdit(this);
            editor = m_edits[static_cast<size_t>(slot)];
        }
        NameControl(*editor, kEditIds[static_cast<size_t>(slot)]);
        editor->setFont(editFont);
        grid->addWidget(editor, row + 1, column);
    }
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* copyAll = new CCopyLink(
        ToQString(Translate(u"EDITOR_COPY_ALL")), kCopyAll,
        [this] {
            // Copies each slot in turn from its source label.
            for (int slot = 0; slot < kEditorFieldCount; ++slot) {
                CopyField(slot);
            }
        },
        this);
    copyAll->setFont(smallFont);
    layout->addWidget(copyAll, 0, Qt::AlignRight);

    m_list = new QTreeWidget(this);
    NameControl(*m_list, kFileList);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList titles;
    for (const ListColumn& column : kColumns) {
        titles << ToQString(Translate(column.key));
    }
    m_list->setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        m_list->setColumnWidth(i, kColumns[i].width);
    }
    m_list->setMinimumHeight(110);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CTagEditorDlg::ShowSource);
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this] { OnFileCommand(CTagEditorModel::kPlay, SelectedRow()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &CTagEditorDlg::ShowPopup);
    layout->addWidget(m_list, 1);

    layout->addWidget(CreateApplyButtons(*this));

    // ShowPopup runs menus through this member rather than calling ExecPopup directly.
    m_popupRunner = [this](const Menu& menu, const QPoint& at) { return ExecPopup(menu, at, this); };
    resize(820, 560);
}

bool CTagEditorDlg::Load() {
    // Nothing is shown when there are no files or the model fails to load; Run then returns false.
    if (m_model.Files().empty() || Failed(m_model.Load())) {
        return false;
    }
    setWindowTitle(ToQString(Translate(u"EDITOR_TITLE")) + QStringLiteral(": ") +
                   ToQString(m_model.EditedFile()));
    TranslateWidgetTree(*this);
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        const std::u16string& value = m_model.Values()[static_cast<size_t>(slot)];
        SetFieldText(slot, ToQString(value));
        // SetFieldText unlocks the box first; here it is locked again according to MayBeCut of the
        // value just read.
        LockTagFieldBox(*m_edits[static_cast<size_t>(slot)], MayBeCut(value));
        // Shows each value from its start.
        m_edits[static_cast<size_t>(slot)]->setCursorPosition(0);
    }
    FillList();
    CentreOverParent(*this);
    return true;
}

bool CTagEditorDlg::Run(int32_t& edited) {
    if (!Load() || exec() != QDialog::Accepted) {
        return false;
    }
    // edited is written only after OK.
    edited = m_model.Edited();
    return true;
}

void CTagEditorDlg::FillList() {
    // Blocks itemSelectionChanged while the list is cleared and refilled, so ShowSource runs once
    // at the end instead of once per change.
    const QSignalBlocker block(m_list);
    m_list->clear();
    QFont bold = m_list->font();
    bold.setBold(true);
    for (int32_t row = 0; row < static_cast<int32_t>(m_model.Files().size()); ++row) {
        const auto texts = m_model.Row(row);
        auto* item = new QTreeWidgetItem(m_list);
        for (int column = 0; column < static_cast<int>(texts.size()); ++column) {
            item->setText(column, ToQString(texts[static_cast<size_t>(column)]));
            // The model's edited file is shown in bold.
            if (row == m_model.Edited()) {
                item->setFont(column, bold);
            }
        }
        // Columns 1 to 3 (duration, bitrate and size) are right-aligned.
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Selects the first row when there is one.
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->scrollToItem(m_list->topLevelItem(0));
    }
    ShowSource();
}

int32_t CTagEditorDlg::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Returns -1 when nothing is selected.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

void CTagEditorDlg::ShowSource() {
    const EditorFields values = m_model.SourceValues(SelectedRow());
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        m_sources[static_cast<size_t>(slot)]->setText(ToQString(values[static_cast<size_t>(slot)]));
    }
}

QString CTagEditorDlg::FieldText(int slot) const {
    return m_edits[static_cast<size_t>(slot)]->text();
}

void CTagEditorDlg::SetFieldText(int slot, const QString& text) {
    LockTagFieldBox(*m_edits[static_cast<size_t>(slot)], false);
    // The last slot is the genre combo: its selected index is cleared before the text is set.
    if (slot == kEditorFieldCount - 1) {
        m_genre->setCurrentIndex(-1);
        m_genre->setEditText(text);
    } else {
        m_edits[static_cast<size_t>(slot)]->setText(text);
    }
}

QString CTagEditorDlg::SourceText(int slot) const {
    return m_sources[static_cast<size_t>(slot)]->text();
}

void CTagEditorDlg::CopyField(int slot) {
    SetFieldText(slot, SourceText(slot));
}

void CTagEditorDlg::ShowPopup(const QPoint& position) {
    QTreeWidgetItem* item = m_list->itemAt(position);
    // A right-click off the rows shows no menu.
    if (item == nullptr) {
        return;
    }
    const int32_t row = m_list->indexOfTopLevelItem(item);
    // The clicked row is selected first, so the source labels show that file.
    m_list->setCurrentItem(item);
    // The position is mapped from viewport to global coordinates. The returned command goes to
    // OnFileCommand, where any command not listed there is ignored.
    const uint32_t command = m_popupRunner(m_model.Popup(row), m_list->viewport()->mapToGlobal(position));
    OnFileCommand(command, row);
}

void CTagEditorDlg::OnFileCommand(uint32_t command, int32_t row) {
    // Drops rows outside the list, such as -1 from SelectedRow.
    if (row < 0 || static_cast<size_t>(row) >= m_model.Files().size()) {
        return;
    }
    const std::u16string path = m_model.Files()[static_cast<size_t>(row)];
    switch (command) {
    case CTagEditorModel::kPlay:
        m_shell.Open(path);
        break;
    case CTagEditorModel::kBrowse:
        // Browsing opens the folder that holds the file, and does nothing when FolderOf returns an
        // empty string.
        if (const std::u16string folder = FolderOf(path); !folder.empty()) {
            m_shell.Open(folder);
        }
        break;
    case CTagEditorModel::kIgnore:
    case CTagEditorModel::kDelete:
        // Ignore and delete are left to the model, and the list is rebuilt only when the model
        // reports a change.
        if (m_model.Act(command, row)) {
            FillList();
        }
        break;
    default:
        break;
    }
}

void CTagEditorDlg::accept() {
    // Reads every box as shown, including the genre's edited text.
    EditorFields texts;
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        texts[static_cast<size_t>(slot)] = FromQString(FieldText(slot));
    }
    TagsLeft left;
    if (Failed(m_model.Apply(texts, left))) {
        // The user's values stay in the boxes, to try again or to cancel.
        m_shell.ShowError(this, ToQString(TagsNotWrittenMessage({left})));
        return;
    }
    QDialog::accept();
}
