#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the options sheet's pages and the rearrange and automark dialogs, with sample settings
// written to the current (temporary) store and the decoders found beside the program. `save` writes one
// window's picture.
void RenderOptionsDialogs(const std::function<void(QWidget&, const QString&)>& save);
