#pragma once

#include <QIcon>
#include <QPixmap>
#include <cstdint>

// The program's own images by image id (ui/core/CommandIds.h): menu images at 16 x 16, with the 24 x 24
// toolbar form where the command has a button. A null icon for an id without image.
QIcon ImageIcon(uint32_t imageId);

// The program's icon in all its sizes.
QIcon ProgramIcon();
