#pragma once

#include "engine/ports/ResultsEngine.h"
#include "ui/core/results/RemovalAct.h"
#include "ui/core/results/ResultsModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What removing files from the results needs the user to hear before anything happens.
struct RemovalPlan {
    // Files that changed on disk since the scan found them (replaced, rewritten): left alone.
    std::vector<std::u16string> changed;
    // Files whose place on the drive changed while their size and times stayed (OnlyPlaceChanged): left
    // alone as well, and told as such.
    std::vector<std::u16string> remounted;
    // Files that would go with no copy of theirs left on disk: the user is asked about them.
    std::vector<std::u16string> last;
    // Files that may be the last copies: an older version's scan, which kept no change times or knew no
    // files, found them or their copies, and nothing on disk tells whether those are untouched since (a
    // touch after the write, a drive that keeps no change time). The user is asked about them too, in
    // words that say so.
    std::vector<std::u16string> unchecked;
    // Files whose only copies were found alike by their tags alone, tags the program wrote since: they are
    // on disk, but whether they are still copies is not known. Asked about in words that say so.
    std::vector<std::u16string> retagged;
    // Every requested path that is not `changed`, to act on once the user agreed.
    std::vector<PlannedFile> going;
    // The files on disk that `last`, `unchecked` and `retagged` name, sorted: what the user was asked about.
    std::vector<DiskFileId> asked;
};

struct RemovalNames;
struct RemovalDecision;

// Why a partner that is no sure copy might still be one.
struct CopyDoubt {
    // An older scan's stamp cannot tell.
    bool unchecked = false;
    // The pair stood on tags alone, and the program wrote tags to one of its files since.
    bool retagged = false;
};

// What to act on once the question or the folder chooser closed: the second look over the whole batch.
struct RemovalGo {
    std::vector<std::u16string> go;
    // Files that changed while the user was asked: left alone.
    std::vector<std::u16string> changed;
    // Files that would now go as last copies, which the user was not asked about (a partner went or
    // changed meanwhile): left alone, so nothing goes unasked.
    std::vector<std::u16string> nowLast;
    // The files of `go` as the second look saw them, and what that look decided: what the last step
    // checks each file against right before it goes.
    std::vector<PlannedFile> goFiles;
    std::shared_ptr<const RemovalDecision> decision;
};

// The removal decision of the results: Plan before asking; once the user answered, Act, which looks at the
// whole batch again (Confirm) and then at each file right before it goes, with nothing that waits for the
// user in between. Every way to delete or move files of the results goes through it. Interface thread. The
// rows may change between the moments (a running scan reports on while the question is open): each moment
// reads them as they are then.
//
// A file that is not what the scan saw (another file under the name, or the same file rewritten) is
// `changed`: the removal leaves it alone. A file that goes is a `last` copy unless a direct partner of it
// stays: a file of one of its own pairs that `rule` counts as a copy, another file on disk, not removed
// with it and still what the scan saw. A copy of a copy is no copy. A file that a scan without change
// times saw (an older state file) and that something touched after its last write is asked about as a
// `last` copy, whatever its partners: it may have been rewritten in place. Removing a symbolic link removes
// no file; a file stays while another hard name of it stays that the results or the scan hold. Paths through
// a linked or bind-mounted folder are one name; a file removed under several names has the partners of
// each and is named once.
class CRemovalCheck {
public:
    // The names the scan found of files on disk, whatever their place in the results: one call per check.
    using ScannedNames = std::function<std::vector<ScannedName>(const std::vector<DiskFileId>& files)>;

    CRemovalCheck(const CResultsModel& model, const IFileProbe& probe, const CopyRule& rule,
                  ScannedNames scanned = {});

    RemovalPlan Plan(const PathSet& paths) const;
    // Looks at each planned file again: one that changed since the plan is left alone, and one whose
    // removal would now take a last copy the user was not asked about is left alone too.
    RemovalGo Confirm(const RemovalPlan& plan) const;
    // The removal itself, once the user agreed: the second look over the whole batch (Confirm), then each
    // file looked at once more right before `act` trashes or moves it. A file goes only while it is what
    // the plan saw and a copy of it still stays, unless the user was asked about it. Nothing waits for the
    // user in between; what to tell comes back.
    RemovalDone Act(const RemovalPlan& plan, const ActOnFile& act) const;

private:
    // The plan of `paths`, and what it decided on the way when `decision` is given.
    RemovalPlan Decide(const PathSet& paths, RemovalDecision* decision) const;
    // The files that go away for good: no other hard name of theirs stays.
    std::vector<DiskFileId> GoneFiles(const RemovalNames& removing) const;
    // Whether a copy of `file` (at `path`) stays on disk: a partner by `rule`, not removed with it, not
    // going for good, and still what the scan saw (apart from what the removal itself did to it, `own`).
    // `doubt`, when given, learns why a partner that is no sure copy might still be one.
    bool CopyStays(std::u16string_view path, const FileOnDisk& file, const RemovalNames& removing,
                   const std::vector<DiskFileId>& gone, const COwnChanges* own = nullptr,
                   CopyDoubt* doubt = nullptr) const;
    // Whether a scan without change times (an older state file) saw the file and something touched it
    // after its last write: it may have been rewritten in place, so it goes only when the user says so.
    bool IsDoubtful(std::u16string_view path, const FileOnDisk& file) const;

    const CResultsModel& m_model;
    const IFileProbe& m_probe;
    CopyRule m_rule;
    ScannedNames m_scanned;
};
