/*
 * Works out the web and mail addresses from settings, with built-in fallbacks, and gives dialogs
 * link labels and an OK button row. Opening a link always goes through OpenAddress, which passes
 * to the desktop only addresses that IsOpenableAddress accepts.
 */
#include "ui/dialogs/SiteLinks.h"

#include "app/Config.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/PageExternal.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

// An empty stored value counts as unset, so the fallback is used in that case too.
QString Setting(const char* name, std::u16string_view fallback) {
    const QString value = QString::fromStdU16String(CConfig::GetString(name, fallback));
    return value.isEmpty() ? QString::fromStdU16String(std::u16string(fallback)) : value;
}

} // namespace

QString WebSiteAddress() {
    QString site = Setting("WebSite", u"https://www.kestrovane.com/");
    // The trailing slash lets SitePageAddress append a page name directly; a site setting without
    // one gets one added.
    if (!site.endsWith(QLatin1Char('/'))) {
        site += QLatin1Char('/');
    }
    return site;
}

QString SitePageAddress(const char* page) {
    return WebSiteAddress() + QString::fromLatin1(page);
}

QString ForumAddress() {
    return SitePageAddress("forum");
}

QString SupportMail() {
    return Setting("SupportMail", u"support@kestrovane.com");
}

QString SupportMailAddress() {
    return QStringLiteral("mailto:") + SupportMail();
}

bool OpenAddress(const QString& address) {
    if (!IsOpenableAddress(address.toStdU16String())) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl(address));
}

QLabel* MakeLinkLabel(const QString& caption, const QString& address, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), caption.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt's own link opening is off, so linkActivated sends every click through OpenAddress's
    // check.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { OpenAddress(link); });
    return label;
}

QDialogButtonBox* MakeOkButtonRow(QDialog& dialog, int closeResult) {
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    NameControl(*ok, 1);
    ok->setDefault(true);
    // OK ends the dialog with 1, and the box's rejected signal ends it with closeResult.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog] { dialog.done(1); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog,
                     [&dialog, closeResult] { dialog.done(closeResult); });
    return buttons;
}
