#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

// The product's web site and support addresses, from the settings "WebSite" and "SupportMail".
QString WebSiteAddress();
// A page of the web site ("faq", "tutorial", "articles", "forum").
QString SitePageAddress(const char* page);
QString ForumAddress();
// The support address itself, and as a mail link.
QString SupportMail();
QString SupportMailAddress();

// A label that shows `caption` as a link and opens `address` on the desktop; only web and mail
// addresses are ever opened.
QLabel* MakeLinkLabel(const QString& caption, const QString& address, QWidget* parent);
// Opens a web or mail address on the desktop; anything else is refused.
bool OpenAddress(const QString& address);

// A button row with one default OK button (ctl1) that ends `dialog` with 1; Escape and the title bar's
// close end it with `closeResult`.
QDialogButtonBox* MakeOkButtonRow(QDialog& dialog, int closeResult);
