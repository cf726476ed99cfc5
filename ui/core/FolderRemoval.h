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

// What a Delete from the folders tab did: the notice's facts, and each item that went as it looked right
// before it went (none when it was gone before its turn), so that other names of a file can be told from
// a change.
struct FolderRemovalDone {
    RemovalDone done;
    std::vector<PlannedFile> went;
};

// Trashes the planned items with `act`, each looked at right before it goes: one that is not what the
// question saw stays, and is told.
FolderRemovalDone ActOnFolderRemoval(const std::vector<PlannedFile>& plan, const IFileProbe& probe,
                                     const ActOnFile& act);

class CResultsModel;

// The names of `went` whose other names the results may restamp after the Delete: right before it went,
// each was still the file the results' scan saw, so the change time its other names now show is the
// removal's, not a change of the file.
std::vector<std::u16string> WentAsScanned(const CResultsModel& model, const std::vector<PlannedFile>& went);
