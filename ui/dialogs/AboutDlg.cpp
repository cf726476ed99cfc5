/*
 * Builds the about dialog. It holds the program icon and name, a version line made from the build
 * version with its date in the user's short date format, a grid of captioned links for mail, web
 * site and forum, and an OK row. TranslateWidgetTree runs last, so it reaches every widget created
 * above.
 */
#include "ui/dialogs/AboutDlg.h"

#include "app/BuildVersion.h"
#include "app/Translator.h"
#include "ui/Images.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/UpdateAnswer.h"
#include "ui/dialogs/SiteLinks.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("MENU_ABOUT"));
    // Removes the context help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    auto* title = new QLabel(QStringLiteral("Kestrovane"), this);
    NameControl(*title, 1008);
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);

    BuildVersion version{};
    GetBuildVersion(version);
    // The date is built from the build version's year, month and day, written in the locale's
    // short form, and then placed by AboutVersionLine.
    const QDate built(version.year, version.month, version.day);
    const QString date = QLocale().toString(built, QLocale::ShortFormat);
    auto* versionLine = new QLabel(
        QString::fromStdU16String(AboutVersionLine(version, Translate, date.toStdU16String())), this);
    NameControl(*versionLine, 1009);

    auto* links = new QGridLayout;
    links->setHorizontalSpacing(12);
    const struct {
        const char* caption;
        int id;
        QString address;
        QString shown;
    } rows[] = {
        {"ABOUT_EMAIL", 1005, SupportMailAddress(), SupportMailAddress().mid(7)},
        {"ABOUT_WEB", 1006, WebSiteAddress(), WebSiteAddress()},
        {"ABOUT_FORUM", 1007, ForumAddress(), ForumAddress()},
    };
    int row = 0;
    for (const auto& r : rows) {
        // Column 0 holds the caption key in brackets followed by a colon. Column 1 holds the link,
        // which takes the spare width through the stretch set below.
        links->addWidget(new QLabel(QStringLiteral("[%1]:").arg(QString::fromLatin1(r.caption)), this), row,
                         0);
        QLabel* link = MakeLinkLabel(r.shown, r.address, this);
        NameControl(*link, r.id);
        links->addWidget(link, row++, 1);
    }
    links->setColumnStretch(1, 1);

    QDialogButtonBox* buttons = MakeOkButtonRow(*this, 2);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(versionLine);
    text->addSpacing(12);
    text->addLayout(links);
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon);
    body->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 12);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // With a fixed size, the dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TranslateWidgetTree(*this);
}
