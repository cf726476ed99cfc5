#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the main frame: idle, and during a scan three quarters done. `save` writes one picture.
void RenderMainFrame(const std::function<void(QWidget&, const QString&)>& save);
