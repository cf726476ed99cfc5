/*
 * A consent dialog for joining the network. It offers ticks to take part and to open a port, plus
 * a proxy host and port. The proxy and port values start from LoadJoinValues, while the
 * participate box starts unticked. ApplyEnables recomputes every enabled state through
 * JoinEnablesFor whenever participation or proxy use is toggled. OK saves the values and closes
 * with 1, and CANCEL closes with 2 and saves nothing.
 */
#include "ui/dialogs/NetJoinDlg.h"

#include "ui/WidgetHelpers.h"
#include "ui/core/NetJoinModel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CNetJoinDlg::CNetJoinDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NetJoinDlg"));
    setWindowTitle(QStringLiteral("NET_REGISTRATION"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QFont normal(QStringLiteral("Tahoma"));
    normal.setPixelSize(16);
    QFont bold = normal;
    bold.setPixelSize(18);
    bold.setBold(true);
    // The label texts are keys, which the TranslateWidgetTree call at the end of the constructor
    // replaces.
    auto* header = new QLabel(QStringLiteral("NET_RIGISTRATION_HEADER"), this);
    header->setFont(bold);
    header->setAlignment(Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("NET_RIGISTRATION_TEXT"), this);
    auto* footer = new QLabel(QStringLiteral("NET_RIGISTRATION_FOOTER"), this);
    for (QLabel* label : {header, text, footer}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    text->setFont(normal);
    footer->setFont(normal);
    QPalette footerPalette = footer->palette();
    // The footer is drawn in a dark red.
    footerPalette.setColor(QPalette::WindowText, QColor(63, 3, 3));
    footer->setPalette(footerPalette);
    NameControl(*header, 1105);

    const JoinValues values = LoadJoinValues();
    // Participation is not loaded, so consent has to be given again each time the dialog opens.
    m_participate = new QCheckBox(QStringLiteral("NET_PARTICIPATE"), this);
    NameControl(*m_participate, 1076);
    m_openPort = new QCheckBox(QStringLiteral("NET_OPEN_PORTS"), this);
    NameControl(*m_openPort, 1066);
    m_openPort->setChecked(values.openPort);
    m_useProxy = new QCheckBox(QStringLiteral("OPTIONS_USE_PROXY"), this);
    NameControl(*m_useProxy, 1063);
    m_useProxy->setChecked(values.useProxy);
    m_host = new QLineEdit(QString::fromStdU16String(values.proxyHost), this);
    NameControl(*m_host, 1062);
    m_port = new QLineEdit(QString::number(values.proxyPort), this);
    NameControl(*m_port, 1064);
    m_port->setMaxLength(1000);
    m_port->setMaximumWidth(80);
    m_portLabel = new QLabel(QStringLiteral("OPTIONS_PORT"), this);
    NameControl(*m_portLabel, 1095);
    // Only these two boxes drive the enables. ApplyEnables can untick the open-port box without
    // running itself again.
    connect(m_participate, &QCheckBox::toggled, this, [this] { ApplyEnables(); });
    connect(m_useProxy, &QCheckBox::toggled, this, [this] { ApplyEnables(); });

    auto* proxy = new QHBoxLayout;
    // Indents the proxy fields under the proxy check box.
    proxy->setContentsMargins(22, 0, 0, 0);
    proxy->addWidget(m_host, 1);
    proxy->addWidget(m_portLabel);
    proxy->addWidget(m_port);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    NameControl(*m_ok, 1);
    QPushButton* cancel = buttons->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    NameControl(*cancel, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNetJoinDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(2); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 12);
    layout->setSpacing(10);
    layout->addWidget(header);
    layout->addWidget(text);
    layout->addWidget(footer);
    layout->addSpacing(6);
    layout->addWidget(m_participate);
    layout->addWidget(m_openPort);
    layout->addWidget(m_useProxy);
    layout->addLayout(proxy);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    TranslateWidgetTree(*this);
    // Runs once all widgets exist, so the first enabled states match the loaded values.
    ApplyEnables();
}

void CNetJoinDlg::ApplyEnables() {
    const JoinEnables enables = JoinEnablesFor(m_participate->isChecked(), m_useProxy->isChecked());
    m_ok->setEnabled(enables.ok);
    m_useProxy->setEnabled(enables.useProxy);
    m_host->setEnabled(enables.proxyFields);
    m_port->setEnabled(enables.proxyFields);
    m_portLabel->setEnabled(enables.proxyFields);
    m_openPort->setEnabled(enables.openPort);
    // When JoinEnablesFor forces the open port off, the tick is cleared as well as disabled, so
    // accept cannot save it as on.
    if (enables.openPortForcedOff) {
        m_openPort->setChecked(false);
    }
}

int CNetJoinDlg::Run() {
    CentreOverParent(*this);
    return exec();
}

void CNetJoinDlg::accept() {
    // OK may be reached by Enter too: consent is what unlocks it.
    if (!m_participate->isChecked()) {
        return;
    }
    JoinValues values;
    values.openPort = m_openPort->isChecked();
    values.useProxy = m_useProxy->isChecked();
    // ParsePortText turns the typed port text into the stored port number.
    values.proxyPort = ParsePortText(m_port->text().toStdU16String());
    values.proxyHost = m_host->text().toStdU16String();
    SaveJoinValues(values);
    // Closes with 1, the same result code that CNetAnswersDlg's Run gives after APPLY.
    done(1);
}
