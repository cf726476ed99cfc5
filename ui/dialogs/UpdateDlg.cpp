/*
 * Runs the update check dialog: either a preset result is posted back to itself or a CUpdateCheck
 * is started. Either way, WM_UPDATECHECKED arrives in customEvent while exec runs, and OnResult
 * shows the answer.
 */
#include "ui/dialogs/UpdateDlg.h"

#include "app/BuildVersion.h"
#include "app/Config.h"
#include "app/Translator.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/Images.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/UpdateAnswer.h"
#include "ui/core/UpdateFetch.h"
#include "ui/dialogs/SiteLinks.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

// m_registration makes this dialog a target that CPostRegistry posts can reach; Begin hands its
// Target to the check.
CUpdateDlg::CUpdateDlg(CPostRegistry& registry, std::optional<int32_t> preset, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_registration(registry, this), m_preset(preset) {
    setObjectName(QStringLiteral("UpdateDlg"));
    setWindowTitle(QStringLiteral("UPDATE_TITLE"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    m_status = new QLabel(QStringLiteral("UPDATE_WAIT"), this);
    NameControl(*m_status, 1010);
    m_status->setWordWrap(true);
    m_status->setMinimumWidth(320);
    // The site link is hidden until a result of Present shows it.
    m_link = MakeLinkLabel(WebSiteAddress(), WebSiteAddress(), this);
    NameControl(*m_link, 1011);
    m_link->hide();

    QDialogButtonBox* buttons = MakeOkButtonRow(*this, 1);

    auto* text = new QVBoxLayout;
    text->addWidget(m_status);
    text->addWidget(m_link);
    text->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->addLayout(body);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TranslateWidgetTree(*this);
}

// The check's thread ends at once when its transfer is cancelled; its result then goes nowhere.
CUpdateDlg::~CUpdateDlg() = default;

// The preset result goes through the same posted message as a live check, so it is shown by
// customEvent once the modal loop runs.
void CUpdateDlg::Begin() {
    if (m_preset) {
        m_registry.Post(m_registration.Target(), WM_UPDATECHECKED, static_cast<uintptr_t>(*m_preset), 0);
        return;
    }
    UpdateRequest request{UpdateServerBase(), false, {}};
    GetBuildVersion(request.version);
    m_check = CUpdateCheck::Start(m_registry, m_registration.Target(), std::move(request));
    // When the check cannot be started, the no-connection result is shown at once and no message
    // follows.
    if (!m_check) {
        OnResult(static_cast<int32_t>(UpdateCheckResult::NoConnection));
    }
}

// Begin comes before exec, so a posted result waits in the queue for the dialog's own loop; the
// return value ignores how the dialog ended.
int CUpdateDlg::Run() {
    Begin();
    CentreOverParent(*this);
    exec();
    return 1;
}

// Only results that UpdateResultCountsAsChecked accepts record the check time, stored as the
// current time() in seconds cast to 32 bits.
void CUpdateDlg::OnResult(int32_t result) {
    m_status->setText(QString::fromStdU16String(Translate(UpdateResultKey(result))));
    m_link->setVisible(result == static_cast<int32_t>(UpdateCheckResult::Present));
    if (UpdateResultCountsAsChecked(result)) {
        CConfig::SetInt32("LastUpdate", static_cast<int32_t>(std::time(nullptr)));
    }
}

// The message's WParam carries the result that Begin or the check posted; any other event goes to
// QDialog.
void CUpdateDlg::customEvent(QEvent* event) {
    if (AppEvent::MessageOf(*event) == WM_UPDATECHECKED) {
        OnResult(static_cast<int32_t>(static_cast<AppEvent*>(event)->WParam()));
        return;
    }
    QDialog::customEvent(event);
}
