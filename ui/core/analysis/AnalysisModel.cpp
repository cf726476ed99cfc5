/*
 * Holds the analysis list. Records from any thread go through AddResult into a pending queue under
 * the feed's lock, and the first record of a burst posts WM_NEWRESULTS. FlushQueue then moves them
 * into the store, keyed by path, and into m_rows, which points at stored records and stays sorted
 * by the current field. SaveState writes both the store and the queue while the feed puts drains
 * off. Where both locks are held, the store lock is taken first.
 */
#include "ui/core/analysis/AnalysisModel.h"

#include "engine/ports/PathIgnores.h"
#include "platform/AppMessages.h"
#include "ui/core/analysis/AnalysisRating.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

void CAnalysisModel::SetNotifyTarget(IMessagePoster* poster, PostTarget view) {
    m_feed.SetTarget(poster, view);
}

HResult CAnalysisModel::AddResult(const AnalysisResult& record) {
    Enqueue(record);
    return S_OK;
}

HResult CAnalysisModel::AddResult(const StateAnalysisData& record) {
    Enqueue(FromStateRecord(record));
    return S_OK;
}

void CAnalysisModel::Enqueue(AnalysisResult record) {
    bool wasEmpty = false;
    {
        const auto hold = m_feed.Lock();
        wasEmpty = m_pending.empty();
        m_pending.push_back(std::move(record));
    }
    // A burst of records costs one message.
    if (wasEmpty) {
        m_feed.Post(WM_NEWRESULTS);
    }
}

HResult CAnalysisModel::SaveState(IStateRecordSink& saver) {
    // Marked before the store lock is taken, so a drain that finds the store lock busy from now on
    // defers instead of waiting.
    m_feed.BeginSave();
    bool deferred = false;
    {
        std::lock_guard store(m_storeLock);
        bool stopped = false;
        for (const auto& [path, record] : m_store) {
            // A failing sink ends the walk, and the queue is then skipped as well.
            if (Failed(saver.AddAnalyzeData(ToStateRecord(record)))) {
                stopped = true;
                break;
            }
        }
        const auto hold = m_feed.Lock();
        // Records not yet drained are written too, under the feed lock, so producers cannot append
        // while the walk runs.
        for (size_t i = 0; !stopped && i < m_pending.size(); ++i) {
            stopped = Failed(saver.AddAnalyzeData(ToStateRecord(m_pending[i])));
        }
        deferred = m_feed.EndSave(hold);
    }
    if (deferred) {
        // Posted only after both locks are released, so the drain that was put off during the save
        // runs now.
        m_feed.Post(WM_NEWRESULTS);
    }
    return S_OK;
}

bool CAnalysisModel::Before(const AnalysisRow& a, const AnalysisRow& b) const {
    return AnalysisRecordBefore(*a.record, *b.record, m_sortField, m_descending);
}

bool CAnalysisModel::FlushQueue() {
    // Not locked yet: LockForDrain either takes it or reports that a save holds it and puts the
    // drain off.
    std::unique_lock store(m_storeLock, std::defer_lock);
    if (!m_feed.LockForDrain(store)) {
        return false;
    }
    std::vector<AnalysisResult> taken;
    {
        const auto hold = m_feed.Lock();
        // The swap leaves m_pending empty, so the next Enqueue posts a fresh WM_NEWRESULTS.
        taken.swap(m_pending);
    }
    std::vector<AnalysisRow> added;
    added.reserve(taken.size());
    for (AnalysisResult& record : taken) {
        // A path that is already stored keeps its first record, and the later one is dropped.
        auto [position, inserted] = m_store.try_emplace(record.path);
        if (!inserted) {
            continue;
        }
        position->second = std::move(record);
        // The rating is computed here on the stored copy, so that sorting by rating can use it.
        position->second.data.rating = CalcQualityRating(position->second.data);
        added.push_back({&position->second, false});
    }
    if (added.empty()) {
        // The queue held only duplicates, or nothing: the view has nothing new to show.
        return false;
    }
    // Each new row goes after every row that compares equal, new rows in their order of arrival: a
    // stable sort of the batch merged behind equal old rows gives exactly that.
    const auto before = [this](const AnalysisRow& a, const AnalysisRow& b) { return Before(a, b); };
    std::stable_sort(added.begin(), added.end(), before);
    std::vector<AnalysisRow> merged;
    merged.reserve(m_rows.size() + added.size());
    // On ties, std::merge takes from the old rows first. Old [1, 3] and new [3, 2] sort to [2, 3]
    // and merge to [1, 2, 3 old, 3 new].
    std::merge(m_rows.begin(), m_rows.end(), added.begin(), added.end(), std::back_inserter(merged), before);
    m_rows.swap(merged);
    return true;
}

void CAnalysisModel::Clear() {
    {
        std::lock_guard store(m_storeLock);
        m_rows.clear();
        m_store.clear();
    }
    const auto hold = m_feed.Lock();
    m_pending.clear();
}

int32_t CAnalysisModel::IndexOf(const AnalysisResult* record) const {
    // A linear search by pointer; it returns -1 when the record is not shown.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].record == record) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

const AnalysisResult* CAnalysisModel::Find(std::u16string_view path) const {
    const auto found = m_store.find(path);
    return found != m_store.end() ? &found->second : nullptr;
}

void CAnalysisModel::TakeOwnChanges(const COwnChanges& own, const IFileProbe& probe) {
    if (own.Empty()) {
        return;
    }
    // The callback walks the store under its lock to collect the paths that the changes concern.
    const std::vector<std::u16string> concerned = own.ConcernedPaths([this](const auto& visit) {
        std::lock_guard store(m_storeLock);
        for (const auto& [path, record] : m_store) {
            visit(path, record.file);
        }
    });
    // Looked at outside the store lock: the saver may walk the store meanwhile. Only this thread changes it.
    for (const std::u16string& path : concerned) {
        const std::optional<FileOnDisk> now = probe.Look(path);
        std::lock_guard store(m_storeLock);
        // The path is looked up again, because the record may be gone by the time the lock is
        // taken; a path the probe cannot see is left as it is.
        if (const auto found = m_store.find(path); now && found != m_store.end()) {
            own.Restamp(path, found->second.file, *now);
        }
    }
}

void CAnalysisModel::RemoveRows(std::vector<int32_t> rows) {
    // Out-of-range indices are dropped, and the rest are sorted from high to low and made unique,
    // so each erase leaves the lower indices valid: {2, 5, 2, 9} in six rows becomes {5, 2}.
    std::erase_if(rows, [this](int32_t row) { return row < 0 || row >= RowCount(); });
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::lock_guard store(m_storeLock);
    for (const int32_t row : rows) {
        const auto position = m_rows.begin() + row;
        // Copied first, because the store entry that holds the path is the one being destroyed.
        const std::u16string path = position->record->path;
        m_rows.erase(position);
        m_store.erase(path);
    }
}

HResult CAnalysisModel::IgnoreRows(const std::vector<int32_t>& rows, IPathIgnores& ignores) {
    if (rows.empty()) {
        // An empty selection fails with E_FAIL and ignores nothing.
        return E_FAIL;
    }
    for (const int32_t row : rows) {
        if (row >= 0 && row < RowCount()) {
            // The path of each valid row goes to the ignore list before the rows are removed.
            ignores.Add(Record(row).path);
        }
    }
    RemoveRows(rows);
    return S_OK;
}

void CAnalysisModel::ToggleMarks(const std::vector<int32_t>& rows) {
    for (const int32_t row : rows) {
        if (row >= 0 && row < RowCount()) {
            m_rows[static_cast<size_t>(row)].marked = !m_rows[static_cast<size_t>(row)].marked;
        }
    }
}

void CAnalysisModel::UnmarkAll() {
    for (AnalysisRow& row : m_rows) {
        row.marked = false;
    }
}

std::vector<int32_t> CAnalysisModel::MarkedRows() const {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < RowCount(); ++i) {
        if (m_rows[static_cast<size_t>(i)].marked) {
            rows.push_back(i);
        }
    }
    return rows;
}

bool CAnalysisModel::Sort(int32_t field, bool descending) {
    // Spectrum and any unknown field are refused with false and leave the order as it is.
    if (field < 0 || field >= kFieldSpectrum) {
        return false;
    }
    std::lock_guard store(m_storeLock);
    m_sortField = field;
    m_descending = descending;
    // Stable, so rows that tie keep their previous order.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const AnalysisRow& a, const AnalysisRow& b) { return Before(a, b); });
    return true;
}

// Returns an empty string when every check passes, and otherwise a description of the first breach
// found.
std::string CAnalysisModel::CheckInvariants() const {
    if (m_rows.size() != m_store.size()) {
        return "rows " + std::to_string(m_rows.size()) + " but records " + std::to_string(m_store.size());
    }
    std::unordered_map<const AnalysisResult*, int> seen;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const AnalysisResult* record = m_rows[i].record;
        const auto found = record != nullptr ? m_store.find(record->path) : m_store.end();
        if (found == m_store.end() || &found->second != record) {
            return "row " + std::to_string(i) + " shows no stored record";
        }
        if (++seen[record] > 1) {
            return "record shown twice at row " + std::to_string(i);
        }
        if (i > 0 && Before(m_rows[i], m_rows[i - 1])) {
            return "row " + std::to_string(i) + " out of order";
        }
    }
    return {};
}
