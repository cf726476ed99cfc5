#pragma once

#include "ui/core/results/ResultTypes.h"

// Whether `file` differs from what the scan saw as `stamp` only in where the drive keeps it (device or
// inode): size and write time as the scan saw them, and the change time too where the stamp knows one.
// FAT and exFAT drives make their inode numbers up at each mount, so this is what every file of such a
// drive looks like after it was plugged in again. Such a file is still not proven to be the one the scan
// saw: it is left alone all the same, only told differently.
bool OnlyPlaceChanged(const FileOnDisk& file, const FileStamp& stamp);
