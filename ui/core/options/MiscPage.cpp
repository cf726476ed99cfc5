#include "ui/core/options/MiscPage.h"

#include "app/Config.h"

// Copies the Miscellaneous page's four settings from the store into its fields and back again. A
// missing setting loads as the same default the field has in the header.
void CMiscPageModel::Load() {
    confirmDelete = CConfig::GetInt32("ConfirmDelete", 1) != 0;
    moveFolder = CConfig::GetString("MoveFolder", u"");
    useMoveFolder = CConfig::GetInt32("UseMoveFolder", 0) != 0;
    minimizeToTray = CConfig::GetInt32("MinimizeToTray", 0) != 0;
}

void CMiscPageModel::Apply() const {
    CConfig::SetInt32("ConfirmDelete", confirmDelete ? 1 : 0);
    CConfig::SetString("MoveFolder", moveFolder);
    CConfig::SetInt32("UseMoveFolder", useMoveFolder ? 1 : 0);
    CConfig::SetInt32("MinimizeToTray", minimizeToTray ? 1 : 0);
}
