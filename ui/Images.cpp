/*
 * Builds the program's icons from its own resources under ":/images/". ImageIcon looks the id up
 * in kImages, loads "<name>.png" and, for entries marked toolbar, adds "<name>-24.png" as the 24 x
 * 24 size. The program's id is passed to ProgramIcon, which gathers four sizes. An id found in
 * neither place gives a null icon.
 */
#include "ui/Images.h"

#include "ui/core/CommandIds.h"

namespace {

struct ImageFile {
    uint32_t id;
    const char* name;
    bool toolbar; // has a 24 x 24 form
};

// The loop stops at the first entry with a matching id, so the order of entries does not matter.
// The group images take the ids that follow kGroup1.
constexpr ImageFile kImages[] = {
    {img::kStart, "start", true},
    {img::kPause, "pause", true},
    {img::kStop, "stop", true},
    {img::kSavePlaylist, "save-playlist", true},
    {img::kOptions, "options", true},
    {img::kAbout, "about", true},
    {img::kGroup1, "group-1", false},
    {img::kGroup1 + 1, "group-2", false},
    {img::kGroup1 + 2, "group-3", false},
    {img::kGroup1 + 3, "group-4", false},
    {img::kArrowDown, "arrow-down", false},
    {img::kArrowUp, "arrow-up", false},
    {img::kAutomark, "automark", true},
    {img::kRearrange, "rearrange", true},
    {img::kArrowDownDisabled, "arrow-down-disabled", false},
    {img::kArrowUpDisabled, "arrow-up-disabled", false},
    {img::kStartAnalyze, "analyze", false},
};

// For example, ("stop", "-24") gives ":/images/stop-24.png".
QString ImagePath(const char* name, const char* suffix = "") {
    return QStringLiteral(":/images/%1%2.png").arg(QLatin1String(name), QLatin1String(suffix));
}

} // namespace

QIcon ImageIcon(uint32_t imageId) {
    if (imageId == img::kProgram) {
        return ProgramIcon();
    }
    for (const ImageFile& image : kImages) {
        if (image.id == imageId) {
            QIcon icon(ImagePath(image.name));
            if (image.toolbar) {
                icon.addFile(ImagePath(image.name, "-24"), QSize(24, 24));
            }
            return icon;
        }
    }
    return {};
}

QIcon ProgramIcon() {
    QIcon icon;
    // Loads program-16.png through program-128.png, each registered at its own square size.
    for (int size : {16, 32, 64, 128}) {
        icon.addFile(QStringLiteral(":/images/program-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
