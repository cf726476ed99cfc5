#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

// Pictures of the analysis tab with four files that ffmpeg makes and the real engine analyses through the
// loaded decoder add-ons (the settings store gives the engine its data folder): the list with a mark and a
// selection, its popup, its fields menu, a narrow window and a list sorted by file. `save` writes one
// picture of a window with popups open over it. False when the files could not be made or analysed.
bool RenderAnalysis(const std::function<void(QWidget&, const std::vector<QWidget*>&, const QString&)>& save);
