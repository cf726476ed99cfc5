/*
 * Asks for a conversion pattern in an editable combo box filled with the direction's history.
 * Below the box sit a legend of placeholders with their field keys, then Apply and Cancel. accept
 * reads the box, cuts and trims the text, and keeps it in m_pattern before the dialog closes, so
 * Pattern is ready once exec returns.
 */
#include "ui/dialogs/ConvertDlg.h"

#include "app/Strings.h"
#include "app/Translator.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/tags/TagConverter.h"
#include "ui/dialogs/ApplyButtons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kPatternBox = 1030;
constexpr int kBoxFontPixels = 16;
constexpr int kPatternLimit = 1023;

struct LegendRow {
    const char16_t* placeholder;
    const char* key;
};
constexpr LegendRow kLegend[] = {{u"<title>", "TAG_TITLE"}, {u"<artist>", "TAG_ARTIST"},
                                 {u"<album>", "TAG_ALBUM"}, {u"<year>", "TAG_YEAR"},
                                 {u"<track>", "TAG_TRACK"}, {u"<comment>", "TAG_COMMENT"},
                                 {u"<genre>", "TAG_GENRE"}};

} // namespace

CConvertDlg::CConvertDlg(Direction direction, const std::vector<std::u16string>& history, QWidget* parent)
    : QDialog(parent) {
    // The title is a key chosen by direction and translated with the rest at the end.
    setWindowTitle(
        QString::fromLatin1(direction == Direction::NameToTags ? "FILENAME_TO_TAGS" : "TAGS_TO_FILENAME"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("CONVERT_FORMAT"), this));

    m_box = new QComboBox(this);
    NameControl(*m_box, kPatternBox);
    m_box->setEditable(true);
    // NoInsert and no completer: typing neither adds to the history list nor is completed from it.
    m_box->setInsertPolicy(QComboBox::NoInsert);
    m_box->setCompleter(nullptr);
    // This is the same limit that accept cuts to.
    m_box->lineEdit()->setMaxLength(kPatternLimit);
    QFont boxFont = m_box->font();
    boxFont.setPixelSize(kBoxFontPixels);
    m_box->setFont(boxFont);
    m_box->setMinimumContentsLength(32);
    for (const std::u16string& pattern : history) {
        m_box->addItem(ToQString(pattern));
    }
    // With no history the box starts on kDefaultConvertPattern; otherwise it starts on the first,
    // most recent entry.
    if (history.empty()) {
        m_box->setEditText(ToQString(kDefaultConvertPattern));
    } else {
        m_box->setCurrentIndex(0);
    }
    layout->addWidget(m_box);

    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("CONVERT_USE"), this));
    auto* legend = new QGridLayout();
    legend->setContentsMargins(12, 0, 0, 0);
    legend->setHorizontalSpacing(16);
    int row = 0;
    for (const LegendRow& entry : kLegend) {
        auto* placeholder = new QLabel(ToQString(entry.placeholder), this);
        // "<title>" would otherwise be read as markup.
        placeholder->setTextFormat(Qt::PlainText);
        // Selectable, so a placeholder can be copied into the pattern.
        placeholder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        legend->addWidget(placeholder, row, 0);
        legend->addWidget(new QLabel(QString::fromLatin1(entry.key), this), row, 1);
        ++row;
    }
    legend->setColumnStretch(1, 1);
    layout->addLayout(legend);

    layout->addWidget(CreateApplyButtons(*this));

    TranslateWidgetTree(*this);
    CentreOverParent(*this);
}

void CConvertDlg::accept() {
    // The text is cut to kPatternLimit, then shortened to the end that TrimWhitespace returns.
    std::u16string text = FromQString(m_box->currentText().left(kPatternLimit));
    text.resize(static_cast<size_t>(TrimWhitespace(text.data(), text.data() + text.size()) - text.data()));
    // Stored before QDialog::accept ends exec, so the caller can read it afterwards.
    m_pattern = std::move(text);
    QDialog::accept();
}
