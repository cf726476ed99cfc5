#include "ui/dialogs/WaitDlg.h"

#include "app/Translator.h"
#include "engine/ports/StateSaving.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(const char16_t* key) {
    return QString::fromStdU16String(Translate(key));
}

} // namespace

CWaitDlg::CWaitDlg(IStateJob& job, CPostRegistry& registry, QWidget* parent)
    : QDialog(parent), m_job(job), m_registration(registry, this) {
    setObjectName(QStringLiteral("WaitDlg"));
    setWindowTitle(QStringLiteral("Kestrovane"));
    setModal(true);
    // Only Cancel ends it early; the title bar offers no close of its own.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* wait = new QLabel(Text(u"STATE_WAIT"), this);
    wait->setObjectName(QStringLiteral("ctlWait"));
    m_text = new QLabel(QString::fromStdU16String(job.GetText()), this);
    m_text->setObjectName(QStringLiteral("ctl1084"));
    QFont bold = m_text->font();
    bold.setBold(true);
    bold.setPixelSize(24);
    m_text->setFont(bold);
    // One line: the texts are short, and a wrapped heading reads as two.
    m_text->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(m_text->text()) + 8);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(Text(u"CANCEL"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ctl2"));
    connect(buttons, &QDialogButtonBox::rejected, this, &CWaitDlg::reject);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(10);
    layout->addWidget(m_text);
    layout->addWidget(wait);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CWaitDlg::~CWaitDlg() {
    m_job.SetWaitingWindow(kNoPostTarget);
}

int CWaitDlg::Run() {
    // The window first, then the done flag: the job sets its flag before it reads the window, so one of
    // the two sides always sees the other.
    m_job.SetWaitingWindow(m_registration.Target());
    if (m_job.IsDone()) {
        return kDone;
    }
    if (parentWidget() != nullptr) {
        adjustSize();
        move(parentWidget()->window()->geometry().center() - rect().center());
    }
    return exec();
}

void CWaitDlg::customEvent(QEvent* event) {
    if (AppEvent::MessageOf(*event) == WM_JOBDONE) {
        done(kDone);
        return;
    }
    QDialog::customEvent(event);
}

void CWaitDlg::reject() {
    m_job.RequestCancel();
    done(kCancelled);
}
