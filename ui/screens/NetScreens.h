#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the network tab with searches, and of the about, update, welcome and network dialogs.
void RenderNetScreens(const std::function<void(QWidget&, const QString&)>& save);
// The answers to a search for `file`, a tagged song the taggers can open. False when they cannot.
bool RenderAnswersDialog(const std::function<void(QWidget&, const QString&)>& save, const QString& file);
