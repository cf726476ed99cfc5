#pragma once

#include <QSize>
#include <QString>

class QFont;
class QWidget;

// Every control is named after its id, so tests and pictures find it: "ctl1098".
QString ControlName(int controlId);
void NameControl(QWidget& control, int controlId);

// What each window does when it opens: the window's title and every label, button, group box and tab
// whose text is a translation key (or "[KEY]" and more text) gets the current language's text.
void TranslateWidgetTree(QWidget& root);

// Centres a window over its parent window (or over its screen without one), kept on that screen.
void CentreOverParent(QWidget& window);

// The width and the size of a line of text in a font.
int TextWidth(const QFont& font, const QString& text);
QSize TextSize(const QFont& font, const QString& text);
