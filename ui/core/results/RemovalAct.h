#pragma once

#include "ui/core/OwnChanges.h"
#include "ui/core/results/ResultTypes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A file a removal is to act on, as the disk showed it when the removal was planned; none when it was
// gone already.
struct PlannedFile {
    std::u16string path;
    std::optional<FileOnDisk> seen;
};

// The paths of `files`, in order.
std::vector<std::u16string> PlannedPaths(const std::vector<PlannedFile>& files);

// How trashing or moving one file ended.
struct ActResult {
    enum class End {
        Done,         // the file left its name (or was gone already)
        Failed,       // it stays where it was; `error` is the errno
        AlreadyThere, // a move found it in the target folder already: left alone
        LeftBoth,     // a move copied it to `target`, but its name then held another file: the copy
                      // and the new file at the name were both kept
    };
    End end = End::Done;
    int error = 0;
    std::u16string target;
};

// Trashes or moves the file at `path`: what the view hands to the removal.
using ActOnFile = std::function<ActResult(const std::u16string& path)>;

// A file that a move copied to `target` and left at its name as well.
struct LeftBothFile {
    std::u16string path;
    std::u16string target;
};

// What a removal did and what it left, for one notice once every file was acted on.
struct RemovalDone {
    // No longer at their names (removed now, or gone before): their rows go.
    std::vector<std::u16string> gone;
    // Not the file that was planned or seen by the scan: left alone.
    std::vector<std::u16string> changed;
    // Only their place on the drive changed (a drive mounted again): left alone.
    std::vector<std::u16string> remounted;
    // Would have gone as last copies nobody was asked about: left alone.
    std::vector<std::u16string> nowLast;
    std::vector<std::u16string> alreadyThere;
    std::vector<LeftBothFile> leftBoth;
    // Files the act itself failed on, and the first one's path, target and errno.
    size_t failed = 0;
    std::u16string firstFailed;
    std::u16string firstTarget;
    int firstError = 0;
    // What the removal did to files it took one of several hard names from.
    COwnChanges own;

    bool Acted() const { return !gone.empty() || !leftBoth.empty(); }
    // Takes in what the plan left alone before the user was asked, so that one message tells it all.
    void TakeLeftAlone(const std::vector<std::u16string>& planChanged,
                       const std::vector<std::u16string>& planRemounted);
};

// The last step of a removal, file by file: each file is looked at right before it goes, acted on only
// while it is still the file planned and `mayGo` still lets it go, and what happened is recorded. Nothing
// waits for the user in between; what to tell comes back once all files were handled. Interface thread.
class CRemovalAct {
public:
    // Whether the file at `path`, which looks as `now`, may still go (the last-copy decision holds);
    // `own`: what this removal did so far.
    using MayGo =
        std::function<bool(const std::u16string& path, const FileOnDisk& now, const COwnChanges& own)>;

    explicit CRemovalAct(const IFileProbe& probe) : m_probe(probe) {}

    // Acts on `files` in order and adds what happened to `done`. A file gone before its turn counts as
    // gone; one that is not what was planned is `changed`; one `mayGo` refuses is `nowLast`. Removing a
    // name of a file with several moves the change time of the others: that is noted in `done.own`, and
    // the names still to come are judged with it.
    void Run(const std::vector<PlannedFile>& files, const MayGo& mayGo, const ActOnFile& act,
             RemovalDone& done) const;

private:
    const IFileProbe& m_probe;
};

// Whether the disk still shows the file as it was seen: the same file, neither rewritten nor touched. The
// change time tells what size and write time cannot: a replacement that carried both over.
bool UnchangedSince(const FileOnDisk& now, const FileOnDisk& seen);
