#pragma once

#include "engine/ports/ResultsSink.h"
#include "engine/ports/StateParticipants.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/ViewFeed.h"
#include "ui/core/results/ResultTypes.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Reads the display details of a file: size from the file system, duration, bit rate and tags from a
// decoder. Interface thread.
class IFileDetailsReader {
public:
    virtual ~IFileDetailsReader() = default;

    // Fills `info` (its path and name parts are set). False when no decoder opens the file: the caller
    // caches nothing and asks again next time. True with empty tags when the decoder gives no stream
    // information.
    virtual bool Read(ResultFileInfo& info) = 0;
};

// An ordered set of paths (ordinal), as the actions gather the files of rows.
using PathSet = std::set<std::u16string, std::less<>>;

// A row as it stays recognisable while rows come, go and move: the key of its group and the file it shows
// (the key itself for a header row).
struct RowKey {
    std::u16string group;
    std::u16string file;
};

// The results tab's data: the pairs that a compare scan reports, gathered into duplicate groups and laid
// out as rows (each group's header row, then its pair rows), with the indexes that find a file's pairs
// and a group's key, and a cache of file details.
//
// Threads: the sink calls (AddPair, AddFileInfo, ClearResults) and the state calls (SaveState and the
// restored AddPair) come from any thread and only touch the pending queues under the feed's lock; a post
// of WM_NEWRESULTS to the view tells the interface thread to drain them. Everything else runs on the
// interface thread. The pair list is held by the list lock while it changes and while the state saver
// walks it, so a save never sees it half changed; a drain that meets a running save is put off until the
// save ends.
class CResultsModel final : public IResultsSink, public IStateResults {
public:
    explicit CResultsModel(IFileDetailsReader& reader);
    ~CResultsModel() override;
    CResultsModel(const CResultsModel&) = delete;
    CResultsModel& operator=(const CResultsModel&) = delete;

    // Where WM_NEWRESULTS and WM_CLEARRESULTS go (the view); a null poster posts nothing. Any time.
    void SetNotifyTarget(IMessagePoster* poster, PostTarget view);

    // IResultsSink and IStateResults: any thread.
    HResult AddPair(const PairRecord& pair) override;
    void AddFileInfo(std::u16string_view path, std::u16string_view title, std::u16string_view artist,
                     std::u16string_view album, uint32_t duration, uint32_t bitRate, uint32_t size) override;
    // Drops what is queued and posts WM_CLEARRESULTS; the rows go at the next Clear or drain, whichever
    // comes first, so pairs queued after this call are kept.
    void ClearResults() override;

    // IStateResults: the saver's thread.
    HResult SaveState(IStateRecordSink& saver) override;

    // WM_NEWRESULTS: moves the queued details and pairs into the model. True when rows changed.
    bool FlushQueue();
    // WM_CLEARRESULTS: empties pairs, groups and rows (the details cache stays). True when rows changed.
    bool Clear();

    // Details of a file from the cache, read on a miss; null when the file cannot be read.
    const ResultFileInfo* GetInfo(const std::u16string& path);
    // Drops a file's cached details so the next request reads them again.
    void ForgetInfo(std::u16string_view path);

    int32_t RowCount() const { return static_cast<int32_t>(m_rows.size()); }
    const ResultRow& Row(int32_t index) const { return m_rows[static_cast<size_t>(index)]; }
    // The file a row shows: the group's key for a header row, the partner for a pair row.
    const std::u16string& RowFile(int32_t index) const;
    int32_t RowFolderGroup(int32_t index) const;
    // The pair of a pair row; null for a header row.
    const ResultPair* RowPair(int32_t index) const;
    size_t PairCount() const { return m_pairs.size(); }
    const ResultGroup* FindGroup(std::u16string_view keyPath) const;
    // The shown pair of two files, in either order; null when there is none.
    const ResultPair* FindPair(std::u16string_view a, std::u16string_view b) const;
    // Whether any shown pair contains the file.
    bool HasFile(std::u16string_view path) const;
    // The partners of every shown pair of the file, by path.
    std::vector<std::u16string> Partners(std::u16string_view path) const;
    // The distinct files of the rows given (indexes out of range are passed over).
    PathSet FilesOf(const std::vector<int32_t>& rows) const;

    // Calls `visit`(const PairRef&) for every shown pair of `path`, the file's own side first in each,
    // until it returns false.
    template <class Visit> void VisitRefs(std::u16string_view path, Visit&& visit) const;
    // Calls `visit`(const std::u16string&) once for every file that a shown pair holds.
    template <class Visit> void VisitFiles(Visit&& visit) const;

    RowKey KeyOf(int32_t row) const;
    // The row of `key` now: the same file in the same group; when that group no longer shows the file
    // (rearranged, removed), another row that shows the file; -1 when no row shows it.
    int32_t FindRow(const RowKey& key) const;

    // Removes the pairs of every path in `paths` and, for a path that was a folder, of every file inside it;
    // then renumbers. `focus` is the index to follow. Returns the renumbered index of `focus`. Until the
    // next compare scan starts, pairs that name these files or files inside these folders are neither
    // shown nor saved: the running scan may still report them.
    int32_t RemoveFiles(const PathSet& paths, int32_t focus);
    // Takes in what the program's own acts did to files (removed one of several hard names, wrote tags):
    // each stamp such an act explains takes the file as the disk shows it now (`probe`), so that the act
    // is no change (COwnChanges::Restamp). A pair found by tags alone, in a scan that compared no audio,
    // keeps its stamp of a file whose tags were written: the write changed what the pair stands on. The
    // file is noted as retagged instead, so that its own removal is asked about rather than refused.
    void TakeOwnChanges(const COwnChanges& own, const IFileProbe& probe);
    // Whether the file at `path` is, as `now`, what the program's own tag writes left of a file its pairs
    // found by tags alone saw: the scan's file, though those pairs may no longer hold.
    bool IsRetaggedAs(std::u16string_view path, const FileStamp& now) const;
    // Removes the given pairs (null entries and pairs no longer shown are passed over), then renumbers.
    // `ignored` receives each removed pair's two paths first.
    int32_t RemovePairs(const std::vector<const ResultPair*>& pairs, int32_t focus,
                        const std::function<void(const ResultPair&)>& ignored);

    // Marks or unmarks one of the paths: every row that shows it, in every group, also rows that come later.
    // A file that loses its last row loses its mark.
    void SetMark(const PathSet& paths, bool value);
    // The rows' files split by their mark: marked ones are unmarked, the others marked; a file in both
    // ends up marked.
    void ToggleMarks(const std::vector<int32_t>& rows);
    void UnmarkAll();
    // Marks the worse file of every pair that passes the rules. Files are ranked, not names: with a probe
    // every name of one file on disk (a link, one folder under two paths) stands for that file, so each
    // set of copies keeps its best file unmarked under every name it has; files equal by the rules rank by
    // their first appearance in the pair list. With a probe, a file that is gone or cannot be read is
    // never the one kept: it is marked when its partner is there, and a pair of two such files, or of two
    // names of one file, is passed over.
    void Automark(const AutomarkRules& rules, const IFileProbe* probe = nullptr);
    // Rebuilds the groups so that each pair's better file comes first and groups open with the best
    // files; marks stay on their files.
    void Rearrange(const CriteriaOrder& order);

    enum class SortColumn { File, Content, Tags, Precise };
    // Sorts the pair rows inside each group and the groups by their first pair row.
    void Sort(SortColumn column, bool ascending);

    // The M3U playlist of the rows in display order, each path as its own bytes.
    std::string PlaylistBytes() const;

    // Empty when every invariant holds, else what is broken. For tests after each operation.
    std::string CheckInvariants() const;

    // The pairs shown, in arrival order.
    std::vector<PairRecord> Pairs() const;

    // Makes the n-th index insertion from now fail as if memory ran out (0: never). Tests only.
    void FailAllocationAfterForTesting(int32_t count) { m_failAfter = count; }

private:
    struct RefKey {
        std::u16string_view own;
        std::u16string_view partner;
        // The check takes the defaulted comparison's zero for a null pointer.
        auto operator<=>(const RefKey&) const = default; // NOLINT(modernize-use-nullptr)
    };
    using RefMap = std::map<RefKey, PairRef>;
    using GroupMap = std::map<std::u16string, ResultGroup, std::less<>>;
    using InfoMap = std::map<std::u16string, ResultFileInfo, std::less<>>;

    void ClearModel();
    HResult InnerAdd(PairPos first);
    void RemovePair(PairPos pair);
    void RemoveFilePairs(std::u16string_view path);
    int32_t Renumber(int32_t oldIndex);
    bool IsMarked(std::u16string_view path) const;
    // Whether the user removed the file, or a folder it was in, during this scan. Under the list lock.
    bool IsRemoved(std::u16string_view path) const;
    bool NamesRemoved(const PairRecord& pair) const { return IsRemoved(pair.path1) || IsRemoved(pair.path2); }
    void ForgetUnlistedMarks();
    const PairRef* FirstRef(std::u16string_view own) const;
    PairRef* InsertRef(PairPos pair, bool side);

    IFileDetailsReader& m_reader;
    // Its lock guards the pending queues and the clear flag.
    CViewFeed m_feed;
    std::vector<PairRecord> m_pendingPairs;
    std::vector<ResultFileInfo> m_pendingInfos;
    bool m_clearPending = false;

    // Held while the pair list changes and while the saver walks it. Never taken under the feed's lock.
    std::mutex m_listLock;
    PairList m_pairs;
    RefMap m_refs;
    GroupMap m_groups;
    std::vector<ResultRow> m_rows;
    InfoMap m_infos;
    // The marked files; every row of one shows its mark.
    PathSet m_marked;
    // Files and folders the user removed since the compare scan started. Guarded by the list lock.
    PathSet m_removed;
    // Files of pairs found by tags alone whose tags the program wrote, as the last write left them; until
    // the next compare scan.
    std::map<std::u16string, FileStamp, std::less<>> m_retagged;
    int32_t m_failAfter = 0;
};

template <class Visit> void CResultsModel::VisitRefs(std::u16string_view path, Visit&& visit) const {
    for (auto it = m_refs.lower_bound(RefKey{path, std::u16string_view()});
         it != m_refs.end() && it->first.own == path; ++it) {
        if (!visit(static_cast<const PairRef&>(it->second))) {
            return;
        }
    }
}

template <class Visit> void CResultsModel::VisitFiles(Visit&& visit) const {
    const std::u16string* previous = nullptr;
    for (const auto& [key, ref] : m_refs) {
        // The refs of one file lie together.
        if (previous == nullptr || *previous != key.own) {
            previous = &ref.Own();
            visit(ref.Own());
        }
    }
}
