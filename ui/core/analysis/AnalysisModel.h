#pragma once

#include "engine/ports/AnalysisSink.h"
#include "engine/ports/StateParticipants.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/ViewFeed.h"
#include "ui/core/analysis/AnalysisFields.h"
#include "ui/core/results/ResultTypes.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class IPathIgnores;

// One row of the analysis list: a stored record (never null) and the user's mark.
struct AnalysisRow {
    const AnalysisResult* record = nullptr;
    bool marked = false;
};

// The analysis tab's data: one stored record per analysed file (by path), rated when it arrives, and the
// rows that show them in the order of the sort field.
//
// Threads: AddResult (both forms) comes from worker threads and the state loader and only appends to the
// pending queue under the feed's lock, posting WM_NEWRESULTS to the view when the queue turns non-empty.
// SaveState runs on the saver's thread. Everything else runs on the interface thread. The store is held
// by the store lock while it changes and while the saver walks it, so a save never sees it half changed;
// a drain that meets a running save is put off until the save ends, which posts again.
class CAnalysisModel final : public IAnalysisSink, public IStateAnalysis {
public:
    CAnalysisModel() = default;
    CAnalysisModel(const CAnalysisModel&) = delete;
    CAnalysisModel& operator=(const CAnalysisModel&) = delete;

    // Where WM_NEWRESULTS goes (the view); a null poster posts nothing. Any time.
    void SetNotifyTarget(IMessagePoster* poster, PostTarget view);

    // IAnalysisSink: the analyzer's workers.
    HResult AddResult(const AnalysisResult& record) override;
    // IStateAnalysis: the loader's and the saver's threads.
    HResult AddResult(const StateAnalysisData& record) override;
    HResult SaveState(IStateRecordSink& saver) override;

    // WM_NEWRESULTS: moves the queued records into the store and the rows. A record for a path already
    // stored is dropped. True when rows were added.
    bool FlushQueue();
    // An analysis starts: drops every record, row and queued record.
    void Clear();

    int32_t RowCount() const { return static_cast<int32_t>(m_rows.size()); }
    const AnalysisRow& Row(int32_t index) const { return m_rows[static_cast<size_t>(index)]; }
    const AnalysisResult& Record(int32_t index) const { return *Row(index).record; }
    // The row of a stored record; -1 when it is not shown.
    int32_t IndexOf(const AnalysisResult* record) const;
    size_t StoredCount() const { return m_store.size(); }
    const AnalysisResult* Find(std::u16string_view path) const;

    // Removes the rows (indexes in any order, repeats and indexes out of range passed over) and their
    // records; later rows move up.
    void RemoveRows(std::vector<int32_t> rows);
    // Takes in what the program's own acts did to files (COwnChanges::Restamp): a record such an act
    // explains takes the file as `probe` shows it now. A tag write leaves the audio it measured.
    void TakeOwnChanges(const COwnChanges& own, const IFileProbe& probe);
    // Adds each row's path to the analysis ignore set, then removes the rows. E_FAIL for no rows.
    HResult IgnoreRows(const std::vector<int32_t>& rows, IPathIgnores& ignores);

    void ToggleMarks(const std::vector<int32_t>& rows);
    void UnmarkAll();
    std::vector<int32_t> MarkedRows() const;

    int32_t SortField() const { return m_sortField; }
    bool Descending() const { return m_descending; }
    // Orders the rows by `field` (stable: rows that compare equal keep their order). The spectrum field
    // and fields outside the list change nothing (false).
    bool Sort(int32_t field, bool descending);

    // Empty when every invariant holds, else what is broken. For tests after each operation.
    std::string CheckInvariants() const;

private:
    using Store = std::map<std::u16string, AnalysisResult, std::less<>>;

    void Enqueue(AnalysisResult record);
    bool Before(const AnalysisRow& a, const AnalysisRow& b) const;

    // Its lock guards the pending queue.
    CViewFeed m_feed;
    std::vector<AnalysisResult> m_pending;

    // Held while the store changes and while the saver walks it. Taken before the feed's lock.
    std::mutex m_storeLock;
    Store m_store;
    std::vector<AnalysisRow> m_rows;
    // Rated records by rating, ascending, until the user clicks a header.
    int32_t m_sortField = kFieldRating;
    bool m_descending = false;
};
