#include "platform/FileStamp.h"

#include "platform/Files.h"

FileStamp kes::StampOf(const struct ::stat& info) {
    return FileStamp{static_cast<uint64_t>(info.st_dev),
                     static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size),
                     WriteTimeOf(info),
                     ChangeTimeOf(info),
                     static_cast<uint64_t>(info.st_nlink)};
}

std::optional<FileStamp> kes::LookAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return StampOf(info);
}

bool KeepsOwnChangeTime(uint64_t writeTime, uint64_t changeTime) {
    constexpr uint64_t kCoarseStep = 100'000; // 10 ms in the write time's 100 ns units
    return kes::WriteTimeOfNanoseconds(changeTime) != writeTime || writeTime % kCoarseStep != 0;
}

bool IsAsScanned(const FileStamp& file, const FileStamp& stamp) {
    if (!stamp.KnowsFile() || !file.SameFileAs(stamp)) {
        return false;
    }
    if (stamp.KnowsContent() && (file.size != stamp.size || file.writeTime != stamp.writeTime)) {
        return false;
    }
    // Size and write time can be carried over to other bytes written through the same inode; the change
    // time cannot.
    return !stamp.KnowsChangeTime() || file.changeTime == stamp.changeTime;
}

bool IsSurelyAsScanned(const FileStamp& file, const FileStamp& stamp) {
    if (!IsAsScanned(file, stamp)) {
        return false;
    }
    if (stamp.KnowsChangeTime()) {
        return true;
    }
    // Nothing has touched a file whose change time is its write time (to the write time's 100 ns): no
    // write since, nor a write time put back afterwards. Unless the drive shows its write time for both.
    return kes::WriteTimeOfNanoseconds(file.changeTime) == file.writeTime &&
           KeepsOwnChangeTime(file.writeTime, file.changeTime);
}

bool OnlyPlaceChanged(const FileStamp& file, const FileStamp& stamp) {
    if (!stamp.KnowsFile() || !stamp.KnowsContent()) {
        return false;
    }
    return !file.SameFileAs(stamp) && file.size == stamp.size && file.writeTime == stamp.writeTime &&
           (!stamp.KnowsChangeTime() || file.changeTime == stamp.changeTime);
}

bool UnchangedSince(const FileStamp& now, const FileStamp& seen) {
    return now == seen;
}

bool TakeOwnChange(FileStamp& stamp, const FileStamp& before, const FileStamp& after) {
    if (!IsSurelyAsScanned(before, stamp)) {
        return false;
    }
    const uint64_t names = stamp.names;
    stamp = after;
    stamp.names = names;
    return true;
}

bool TakeOwnStatusChange(FileStamp& stamp, const FileStamp& before, const FileStamp& after) {
    return after.SameFileAs(before) && after.size == before.size && after.writeTime == before.writeTime &&
           TakeOwnChange(stamp, before, after);
}
