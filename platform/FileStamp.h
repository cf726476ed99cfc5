#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

// A file on disk as one look saw it, or as a scan or an analysis recorded it: which file (device and
// inode; two names of one file share them), its size and times, and its hard names. Zero where not known:
// a stamp from an older "state.dat" knows no file, or no change time.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    // 100 ns units since 1601: the unit the scan and its cache keep, so that both read it alike.
    uint64_t writeTime = 0;
    // Nanoseconds since 1970 (never 0 once known): the system sets it at every change of the file, its
    // content or its status, and no copy can carry it over. Kept at the system's precision, as "state.dat"
    // keeps it.
    uint64_t changeTime = 0;
    // Hard names the file has on disk, as a look counts them; no stamp keeps it (0).
    uint64_t names = 0;

    bool KnowsFile() const { return inode != 0; }
    bool KnowsContent() const { return writeTime != 0; }
    bool KnowsChangeTime() const { return changeTime != 0; }
    bool SameFileAs(const FileStamp& other) const { return device == other.device && inode == other.inode; }
    // Equal as stamps: the count of hard names is a look's, and moves with names elsewhere.
    bool operator==(const FileStamp& other) const {
        return SameFileAs(other) && size == other.size && writeTime == other.writeTime &&
               changeTime == other.changeTime;
    }
};

namespace kes {

// The stamp of a file's status (links followed as the status was taken).
FileStamp StampOf(const struct ::stat& info);

// What `path` (UTF-8) leads to now, links followed; none when it cannot be looked at.
std::optional<FileStamp> LookAt(const std::string& path);

} // namespace kes

// Whether the file's change time is its drive's own. A drive that keeps none (FAT, exFAT) reports the write
// time in its place, cut to its coarse step (2 s, 10 ms), so a copy made with its times kept shows that
// same change time, and a write that put the write time back leaves no trace in it.
bool KeepsOwnChangeTime(uint64_t writeTime, uint64_t changeTime);

// Whether `file` is still what the scan saw as `stamp`: the same file on disk, of the same size, write
// time and change time (each as far as the stamp knows it). A stamp the scan did not know (an older state
// file) tells nothing: false. A stamp without change time (an older state file) takes the file by size
// and write time.
bool IsAsScanned(const FileStamp& file, const FileStamp& stamp);

// Whether the disk proves that `file` is still what the scan saw, as a copy that lets another file go
// must be: as IsAsScanned, and for a stamp without change time (an older state file) only while the
// file's change time is its write time, so that nothing has written it, nor put its write time back,
// since the write the scan saw; never on a drive whose change time is no sign of that
// (KeepsOwnChangeTime).
bool IsSurelyAsScanned(const FileStamp& file, const FileStamp& stamp);

// Whether `file` differs from what the scan saw as `stamp` only in where the drive keeps it (device or
// inode): size and write time as the scan saw them, and the change time too where the stamp knows one.
// FAT and exFAT drives make their inode numbers up at each mount, so this is what every file of such a
// drive looks like after it was plugged in again. Such a file is still not proven to be the one the scan
// saw: it is left alone all the same, only told differently.
bool OnlyPlaceChanged(const FileStamp& file, const FileStamp& stamp);

// Whether the disk still shows the file as it was seen: the same file, neither rewritten nor touched. The
// change time tells what size and write time cannot: a replacement that carried both over.
bool UnchangedSince(const FileStamp& now, const FileStamp& seen);

// The program's own act turned the file at a name from `before` (looked at right before the act) into
// `after` (looked at right after it): a stamp that saw the file as `before` is now of `after`, so that
// the act is not taken for a change by another program. A stamp that does not match `before`, or that
// only its size and write time tie to it (an older state file's), stays as it is. True when taken over.
bool TakeOwnChange(FileStamp& stamp, const FileStamp& before, const FileStamp& after);

// As TakeOwnChange, for a name the act left alone that leads to the file it acted on (another hard name
// of a file that lost one): only the change time moved with the act; `after` is that name as it is now.
// Size and write time of `after` must be those of `before`, so that no write is taken in.
bool TakeOwnStatusChange(FileStamp& stamp, const FileStamp& before, const FileStamp& after);
