#pragma once

#include "engine/ports/CompareMethods.h"
#include "engine/ports/PairRecord.h"
#include "platform/FileStamp.h"

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One shown pair: the record and the index of the row that shows it (-1 while it has none).
struct ResultPair : PairRecord {
    int32_t row = -1;
};

// The pair list: arrival order, positions stay valid while other pairs come and go.
using PairList = std::list<ResultPair>;
using PairPos = PairList::iterator;

// Display details of one file.
struct ResultFileInfo {
    std::u16string path;
    std::u16string name;   // after the last '/'; the whole path when it has none
    std::u16string folder; // before the last '/'; empty when there is none
    std::u16string artist;
    std::u16string title;
    std::u16string album;
    uint32_t size = 0;     // bytes, low 32 bits
    uint32_t duration = 0; // milliseconds
    uint32_t bitrate = 0;  // bits per second
};

// The name and folder parts of `info.path`.
void SplitResultPath(ResultFileInfo& info);

// One side of a shown pair. Side true stands for path1 (own file path1, partner path2), false for path2.
struct PairRef {
    PairPos pair;
    bool side = true;

    const std::u16string& Own() const { return side ? pair->path1 : pair->path2; }
    const std::u16string& Partner() const { return side ? pair->path2 : pair->path1; }
    int32_t PartnerGroup() const { return side ? pair->group2 : pair->group1; }
};

// One duplicate group, keyed by the file that opened it.
struct ResultGroup {
    std::u16string keyPath;
    int32_t folderGroup = 0;
    int32_t pairCount = 0;
    int32_t headerRow = 0;
    bool shade = false;
};

// One line of the list. A header row has no reference and shows its group's key; a pair row shows the
// partner of its reference, whose own file is the group's key. A row without a group is dropped by the
// next renumbering.
struct ResultRow {
    const PairRef* ref = nullptr;
    ResultGroup* group = nullptr;
    bool marked = false;

    bool IsHeader() const { return ref == nullptr; }
};

// The file on disk that a path leads to, as one look saw it (FileStamp: `names` counts its hard names,
// and it is gone once all of them are removed).
struct FileOnDisk : FileStamp {
    // The path itself is a symbolic link: removing it leaves the file it leads to.
    bool link = false;
    // The folder that holds the name (links followed; 0 when not known): two paths through a linked or
    // bind-mounted folder are one name, and removing one removes the other.
    uint64_t folderDevice = 0;
    uint64_t folderInode = 0;
};

// Whether a file is still there to keep: it exists and can be read. Asked when an action runs, since the
// details cached at scan time may be about a file that has gone since.
class IFileProbe {
public:
    virtual ~IFileProbe() = default;
    // What `path` leads to when it is there and can be read; none otherwise.
    virtual std::optional<FileOnDisk> Look(const std::u16string& path) const = 0;
    bool IsUsable(const std::u16string& path) const { return Look(path).has_value(); }
};

// Which reported pairs join two copies of one recording, judged by what the scan that found the pair
// compared: pairs found by audio (content or precise at that scan's sensitivities), and pairs of a scan
// that compared no audio. Tags alone do not make a copy when the scan compared audio, whether the pair's
// audio was found different or could not be scored (a file too short for fingerprints). A pair whose scan
// is not known (an older state file) is judged as one of a scan that compared audio, at these
// sensitivities.
struct CopyRule {
    float content = 0.75f;
    float precise = 0.30f;

    bool IsCopy(const PairRecord& pair) const {
        const bool known = pair.scan.methods != 0;
        const float contentNeeded = known ? pair.scan.content : content;
        const float preciseNeeded = known ? pair.scan.precise : precise;
        return !ComparedAudio(pair) || (pair.content >= 0.0f && pair.content >= contentNeeded) ||
               (pair.precise >= 0.0f && pair.precise >= preciseNeeded);
    }
    // Whether the scan that found the pair compared audio (a scan not known is taken to have): without,
    // the pair stands on the files' tags alone.
    static bool ComparedAudio(const PairRecord& pair) {
        const uint32_t methods =
            pair.scan.methods != 0 ? pair.scan.methods : (kMethodContent | kMethodPrecise);
        return (methods & (kMethodContent | kMethodPrecise)) != 0 || pair.content >= 0.0f ||
               pair.precise >= 0.0f;
    }
};

// Five criteria codes, best first: 1 bit rate, 2 size, 3 duration, 4 tags, 5 folder group.
using CriteriaOrder = std::array<int32_t, 5>;
inline constexpr CriteriaOrder kDefaultCriteriaOrder{1, 2, 3, 4, 5};

// What automatic marking needs: the methods a pair must pass, their thresholds in 0..1, the order.
struct AutomarkRules {
    // Compare-method bits (kMethodTags, kMethodContent, kMethodPrecise).
    uint32_t methods = kMethodContent | kMethodPrecise;
    float tags = 0.9f;
    float content = 0.9f;
    float precise = 0.8f;
    CriteriaOrder order = kDefaultCriteriaOrder;
};
