/*
 * Returns false unless the stamp knows both file and content. Otherwise it requires a new device
 * or inode with matching size, write time and, when known, change time.
 */
#include "ui/core/results/PlaceChange.h"

bool OnlyPlaceChanged(const FileOnDisk& file, const FileStamp& stamp) {
    if (!stamp.KnowsFile() || !stamp.KnowsContent()) {
        return false;
    }
    const bool placeChanged = file.device != stamp.device || file.inode != stamp.inode;
    return placeChanged && file.size == stamp.size && file.writeTime == stamp.writeTime &&
           (!stamp.KnowsChangeTime() || file.changeTime == stamp.changeTime);
}
