/*
 * Shows pages built into the program in a QTextBrowser that never follows links itself. A clicked
 * link is parsed as an external call and dispatched. The resulting action either opens an address
 * through m_opener or is passed to m_onCommand as Ok or Cancel. loadResource refuses anything
 * outside the resources and fills m_fields into each HTML page.
 */
#include "ui/HtmlCtrl.h"

#include "app/Logger.h"
#include "ui/QtText.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
    // With both kinds of link opening turned off, a click only raises anchorClicked, which OnLink
    // handles.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    setSearchPaths({QStringLiteral(":/pages")});
    m_opener = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { OnLink(url.toString(QUrl::FullyEncoded)); });
}

// An empty name gives E_POINTER and a page missing from ":/pages" gives E_FAIL; both are logged,
// and the view stays hidden in either case.
HResult CHtmlCtrl::Navigate(const QString& pageName) {
    if (pageName.isEmpty()) {
        LogFailure("CHtmlCtrl::Navigate", 700, E_POINTER);
        return E_POINTER;
    }
    const QString path = QStringLiteral(":/pages/") + pageName;
    if (!QFile::exists(path)) {
        LogFailure("CHtmlCtrl::Navigate", 701, E_FAIL);
        return E_FAIL;
    }
    setSource(QUrl(QStringLiteral("qrc") + path), QTextDocument::HtmlResource);
    show();
    return S_OK;
}

// A link that does not parse as an external call gives None, with no effect. The action found is
// returned whether or not m_onCommand is set.
PageAction CHtmlCtrl::OnLink(const QString& link) {
    // The address as the page wrote it: a link's own escapes are the arguments' escapes.
    const std::optional<ExternalCall> call = ParseExternalLink(link.toStdU16String());
    if (!call) {
        return PageAction::None;
    }
    const PageOutcome outcome = DispatchExternal(*call);
    switch (outcome.action) {
    case PageAction::Open:
        m_opener(QString::fromStdU16String(outcome.address));
        break;
    case PageAction::Ok:
    case PageAction::Cancel:
        if (m_onCommand) {
            m_onCommand(outcome.action);
        }
        break;
    case PageAction::None:
        break;
    }
    return outcome.action;
}

QVariant CHtmlCtrl::loadResource(int type, const QUrl& name) {
    // Only what the program carries: no file of the disk and nothing from a network.
    if (name.scheme() != QStringLiteral("qrc") && !(name.scheme().isEmpty() && name.isRelative())) {
        return {};
    }
    QVariant resource = QTextBrowser::loadResource(type, name);
    // Only HTML pages are filled, and only when there are fields; images and other resources pass
    // through unchanged.
    if (type != QTextDocument::HtmlResource || m_fields.empty()) {
        return resource;
    }
    // A page can arrive as bytes, which are decoded as UTF-8, or as a string.
    const QString page = resource.typeId() == QMetaType::QByteArray
                             ? QString::fromUtf8(resource.toByteArray())
                             : resource.toString();
    return ToQString(FillPageFields(FromQString(page), m_fields));
}
