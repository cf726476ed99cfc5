#pragma once

class QImage;
class QString;
class QWidget;

#include <functional>
#include <vector>

// Pictures of the results tab: three groups with marks and a selection, its popup, the column chooser
// and a narrow window. `save` composes a window with the popups open over it.
void RenderResults(const std::function<void(QWidget& window, const std::vector<QWidget*>& popups,
                                            const QString& name)>& save);

// The questions and messages of the results actions, each as the action words it: a delete of one file
// and of marked files, a delete that takes a group's last copy on disk, a move that fails, a file without a
// program to play it, a playlist that cannot be written.
void RenderResultsMessages(const std::function<void(QWidget& window, const QString& name)>& save);
