#pragma once

#include <QString>

class QLabel;
class QWidget;

// The product's web site and support addresses, from the settings "WebSite" and "SupportMail".
QString WebSiteAddress();
QString ForumAddress();
QString SupportMailAddress();

// A label that shows `caption` as a link and opens `address` on the desktop; only web and mail
// addresses are ever opened.
QLabel* MakeLinkLabel(const QString& caption, const QString& address, QWidget* parent);
// Opens a web or mail address on the desktop; anything else is refused.
bool OpenAddress(const QString& address);
