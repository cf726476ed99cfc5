#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the network tab with searches, and of the about, update, welcome and network dialogs.
void RenderNetScreens(const std::function<void(QWidget&, const QString&)>& save);
