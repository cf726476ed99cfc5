#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the tag editing windows over sample tags: the folders tab with three files selected and
// the tag editor pane under them, the converter's pattern dialog and the tag editor dialog. `save` writes
// one picture.
void RenderTagScreens(const std::function<void(QWidget&, const QString&)>& save);

// The network answers dialog over `file`, a real song whose comment is longer than a field box: the
// comment shows read-only. False when the file's tags cannot be read.
bool RenderLongFieldAnswers(const std::function<void(QWidget&, const QString&)>& save, const QString& file);
