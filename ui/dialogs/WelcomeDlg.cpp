/*
 * Shows the welcome page in an HTML control with a check box under it. Every way of ending the
 * dialog passes through done, which stores the box as the "ShowWelcome" setting before the dialog
 * closes.
 */
#include "ui/dialogs/WelcomeDlg.h"

#include "app/Config.h"
#include "ui/HtmlCtrl.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/dialogs/SiteLinks.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The page's links lead to the web site and the support address that the settings name.
std::vector<PageField> WelcomePageFields() {
    // Each link field wraps an address in ExternalGoLink; the mail-address field is the plain
    // address text.
    const auto go = [](const QString& address) { return ExternalGoLink(FromQString(address)); };
    return {{u"tutorial", go(SitePageAddress("tutorial"))},
            {u"faq", go(SitePageAddress("faq"))},
            {u"articles", go(SitePageAddress("articles"))},
            {u"mail", go(SupportMailAddress())},
            {u"mail-address", FromQString(SupportMail())}};
}

} // namespace

CWelcomeDlg::CWelcomeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WelcomeDlg"));
    setWindowTitle(QStringLiteral("DIALOG_WELCOME_PAGE"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_page = new CHtmlCtrl(this);
    NameControl(*m_page, 1097);
    m_page->setMinimumSize(560, 400);
    // The page's own commands end the dialog: PageAction::Ok gives 1, and any other action gives
    // 2.
    m_page->SetOnCommand([this](PageAction action) { done(action == PageAction::Ok ? 1 : 2); });

    m_showNextTime = new QCheckBox(QStringLiteral("SHOW_NEXT_TIME"), this);
    NameControl(*m_showNextTime, 1096);
    // The box is checked unless the setting is exactly 1; with no setting, the default 0 leaves it
    // checked.
    m_showNextTime->setChecked(CConfig::GetInt32("ShowWelcome", 0) != 1);

    QDialogButtonBox* buttons = MakeOkButtonRow(*this, 2);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_showNextTime, 1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(m_page, 1);
    auto* bottomMargin = new QHBoxLayout;
    bottomMargin->setContentsMargins(16, 0, 12, 0);
    bottomMargin->addLayout(bottom);
    layout->addLayout(bottomMargin);
    TranslateWidgetTree(*this);
    resize(680, 660);
    // The page fields are set before Navigate loads welcome.html.
    m_page->SetPageFields(WelcomePageFields());
    m_page->Navigate(QStringLiteral("welcome.html"));
}

int CWelcomeDlg::Run() {
    CentreOverParent(*this);
    return exec();
}

// A checked box stores 0 and an unchecked one stores 1, then the dialog ends with the result it
// was given.
void CWelcomeDlg::done(int result) {
    CConfig::SetInt32("ShowWelcome", m_showNextTime->isChecked() ? 0 : 1);
    QDialog::done(result);
}
