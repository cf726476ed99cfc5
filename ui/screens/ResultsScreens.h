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
