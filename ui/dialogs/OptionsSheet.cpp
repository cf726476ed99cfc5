/*
 * Builds the modal options dialog: four pages over one COptionsSheetModel, each page bound to its
 * own part of the model. ShowPage fills a page on tab changes and on each show, but only when the
 * model's Show accepts that page. OK runs the model's Apply before closing, and Cancel only
 * closes. Clearing the cache first asks confirmClearCache, then calls clearCache when the answer
 * is yes and the hook is set.
 */
#include "ui/dialogs/OptionsSheet.h"

#include "ui/WidgetHelpers.h"
#include "ui/dialogs/DecodersPage.h"
#include "ui/dialogs/OptionsPages.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Returns true only for Yes; closing the box counts as No.
bool AskClearCache(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("QUESTION"), QStringLiteral("CLEAR_CACHE"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    TranslateWidgetTree(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

COptionsSheet::COptionsSheet(QWidget* parent, OptionsHooks hooks)
    : QDialog(parent), m_hooks(std::move(hooks)) {
    // With no question hook given, the default box is used, so the clear button always asks first.
    if (!m_hooks.confirmClearCache) {
        m_hooks.confirmClearCache = AskClearCache;
    }
    setWindowTitle(QStringLiteral("OPTIONS"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_tabs = new QTabWidget(this);
    m_general = new CGeneralPage(m_model.general, [this] {
        // The cache is cleared at once when confirmed. clearCache may be unset, and its HResult is
        // not checked.
        if (m_hooks.confirmClearCache(this) && m_hooks.clearCache) {
            m_hooks.clearCache();
        }
    });
    m_network = new CNetworkPage(m_model.network);
    m_misc = new CMiscPage(m_model.misc);
    m_decoders = new CDecodersPage(m_model.decoders);
    m_tabs->addTab(m_general, QStringLiteral("OPTIONS_GENERAL"));
    m_tabs->addTab(m_network, QStringLiteral("OPTIONS_NETWORK"));
    m_tabs->addTab(m_misc, QStringLiteral("OPTIONS_MISC"));
    m_tabs->addTab(m_decoders, QStringLiteral("OPTIONS_DECODERS"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("CANCEL"));
    NameControl(*buttons->button(QDialogButtonBox::Ok), 1);
    NameControl(*buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsSheet::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    TranslateWidgetTree(*this);
    // This is connected after the tabs are added, so the first tab's change signal is missed;
    // showEvent fills the current page instead.
    connect(m_tabs, &QTabWidget::currentChanged, this, &COptionsSheet::ShowPage);
    // Every page fits at the smallest size; the sheet can grow.
    setMinimumSize(sizeHint());
    // The sheet is never smaller than 500 by 420. A hint of 460 by 400 gives 500 by 420, and a
    // hint of 620 by 380 gives 620 by 420.
    resize(sizeHint().expandedTo(QSize(500, 420)));
}

COptionsSheet::~COptionsSheet() = default;

void COptionsSheet::ShowPage(int index) {
    // Guards against -1, which QTabWidget reports when it has no current tab.
    if (index < 0 || index >= static_cast<int>(COptionsSheetModel::kPageCount)) {
        return;
    }
    if (!m_model.Show(static_cast<COptionsSheetModel::Page>(index))) {
        return;
    }
    switch (index) {
    case COptionsSheetModel::kGeneral:
        m_general->Load();
        break;
    case COptionsSheetModel::kNetwork:
        m_network->Load();
        break;
    case COptionsSheetModel::kMisc:
        m_misc->Load();
        break;
    // Any other valid index is the decoders page.
    default:
        m_decoders->Load();
        break;
    }
}

void COptionsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowPage(m_tabs->currentIndex());
    // The sheet is centred only on its first show, so a later show keeps it where the user moved
    // it.
    if (!m_centred) {
        m_centred = true;
        CentreOverParent(*this);
    }
}

void COptionsSheet::accept() {
    // The models are applied before the dialog closes, so an Accepted result from exec means the
    // writes are done.
    m_model.Apply();
    QDialog::accept();
}

bool ShowOptionsSheet(QWidget* parent, OptionsHooks hooks) {
    COptionsSheet sheet(parent, std::move(hooks));
    return sheet.exec() == QDialog::Accepted;
}
