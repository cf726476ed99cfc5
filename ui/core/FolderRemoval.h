#pragma once

#include "ui/core/results/RemovalAct.h"
#include "ui/core/results/RemovalNotice.h"

#include <optional>
#include <string>
#include <vector>

// What the folders tab's Delete says of what it left: a file saved under a name while the user was asked
// is not the file the user saw.
inline constexpr RemovalWords kFolderWords{u"FILES_CHANGED_ONE", u"FILES_CHANGED_MANY", u"FILES_CHANGED_ONE",
                                           u"FILES_CHANGED_MANY"};

// Whatever holds a name in the file list, as the Trash would take it: a file (also one that cannot be
// read), a folder, or a link itself, never what it leads to. A folder is known by its place on the drive
// alone: what it holds may come and go, and the user agreed to the folder with whatever is in it.
class CNameProbe final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override;
};

// The items of the list a Delete takes, looked at when the question opens.
std::vector<PlannedFile> PlanFolderRemoval(const std::vector<std::u16string>& paths, const IFileProbe& probe);

// Trashes the planned items with `act`, each looked at right before it goes: one that is not what the
// question saw stays, and is told. What the Delete did to other hard names of the files is in `own`.
RemovalDone ActOnFolderRemoval(const std::vector<PlannedFile>& plan, const IFileProbe& probe,
                               const ActOnFile& act);
