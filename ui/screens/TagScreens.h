#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the tag editing windows over sample tags: the folders tab with three files selected and
// the tag editor pane under them, the converter's pattern dialog and the tag editor dialog. `save` writes
// one picture.
void RenderTagScreens(const std::function<void(QWidget&, const QString&)>& save);
