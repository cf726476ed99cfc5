/*
 * Holds the results list. Pairs and file details that the scan reports from its own thread wait in
 * queues under the feed's lock, and the interface thread drains them into the pair list, a map of
 * pair sides keyed by own file and partner, the groups keyed by the file that opened them, and the
 * flat rows. Each group is a header row followed by exactly pairCount pair rows. Removals first
 * empty rows and Renumber then compacts them, so Renumber must run before anything walks the
 * blocks again. Marks belong to files and are copied to every row that shows the file.
 */
#include "ui/core/results/ResultsModel.h"

#include "app/Logger.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "ui/core/results/CompareFiles.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

// "a/b/c.mp3" gives name "c.mp3" and folder "a/b"; "/x" gives name "x" and an empty folder.
void SplitResultPath(ResultFileInfo& info) {
    const size_t slash = info.path.rfind(u'/');
    if (slash == std::u16string::npos) {
        info.name = info.path;
        info.folder.clear();
    } else {
        info.name = info.path.substr(slash + 1);
        info.folder = info.path.substr(0, slash);
    }
}

CResultsModel::CResultsModel(IFileDetailsReader& reader) : m_reader(reader) {}

CResultsModel::~CResultsModel() = default;

void CResultsModel::SetNotifyTarget(IMessagePoster* poster, PostTarget view) {
    m_feed.SetTarget(poster, view);
}

HResult CResultsModel::AddPair(const PairRecord& pair) {
    bool wasEmpty;
    {
        const auto hold = m_feed.Lock();
        // Only the pair that finds the queue empty posts; later pairs ride on that notice until a
        // drain empties the queue.
        wasEmpty = m_pendingPairs.empty();
        m_pendingPairs.push_back(pair);
    }
    // One notice per burst: the drain takes everything queued up to then.
    if (wasEmpty) {
        m_feed.Post(WM_NEWRESULTS);
    }
    return S_OK;
}

void CResultsModel::AddFileInfo(std::u16string_view path, std::u16string_view title,
                                std::u16string_view artist, std::u16string_view album, uint32_t duration,
                                uint32_t bitRate, uint32_t size) {
    // Built outside the lock; no notice is posted, so details wait for the next drain that pairs
    // or a clear set off.
    ResultFileInfo info;
    info.path = path;
    SplitResultPath(info);
    info.title = title;
    info.artist = artist;
    info.album = album;
    info.duration = duration;
    info.bitrate = bitRate;
    info.size = size;
    const auto hold = m_feed.Lock();
    m_pendingInfos.push_back(std::move(info));
}

void CResultsModel::ClearResults() {
    {
        const auto hold = m_feed.Lock();
        // Queued reports are dropped at once; the shown list is cleared later by whichever of
        // FlushQueue and Clear runs first, each of which takes the flag back.
        m_pendingPairs.clear();
        m_pendingInfos.clear();
        m_clearPending = true;
    }
    m_feed.Post(WM_CLEARRESULTS);
}

HResult CResultsModel::SaveState(IStateRecordSink& saver) {
    m_feed.BeginSave();
    std::lock_guard list(m_listLock);
    bool stopped = false;
    // Shown pairs go first, then queued ones not yet drained, skipping those whose names were
    // removed; the sink's first refusal stops both loops, and S_OK comes back either way.
    for (const ResultPair& pair : m_pairs) {
        if (saver.AddComparePair(pair) != S_OK) {
            stopped = true;
            break;
        }
    }
    bool deferred;
    {
        const auto hold = m_feed.Lock();
        for (size_t i = 0; !stopped && i < m_pendingPairs.size(); ++i) {
            if (!NamesRemoved(m_pendingPairs[i])) {
                stopped = saver.AddComparePair(m_pendingPairs[i]) != S_OK;
            }
        }
        deferred = m_feed.EndSave(hold);
    }
    // When EndSave reports true, a new-results notice is posted so the queue is looked at again.
    if (deferred) {
        m_feed.Post(WM_NEWRESULTS);
    }
    return S_OK;
}

bool CResultsModel::FlushQueue() {
    std::unique_lock list(m_listLock, std::defer_lock);
    // A refused drain takes nothing from the queues.
    if (!m_feed.LockForDrain(list)) {
        return false;
    }
    std::vector<PairRecord> pairs;
    std::vector<ResultFileInfo> infos;
    bool cleared = false;
    {
        const auto hold = m_feed.Lock();
        // Swapped out under the feed lock and handled without it, so the scan can go on queuing
        // meanwhile.
        pairs.swap(m_pendingPairs);
        infos.swap(m_pendingInfos);
        cleared = std::exchange(m_clearPending, false);
    }
    // The clear comes before the drained details and pairs, which were queued after it.
    if (cleared) {
        ClearModel();
    }
    for (ResultFileInfo& info : infos) {
        // The newest details win.
        m_infos.insert_or_assign(info.path, std::move(info));
    }
    // Details alone leave the rows as they are, so they do not count as a change in the return
    // value.
    if (pairs.empty()) {
        return cleared;
    }
    PairList batch;
    for (PairRecord& pair : pairs) {
        // The scan goes on after the user removed files: what it says of them is about files no longer
        // there, or no longer where the scan found them.
        if (!NamesRemoved(pair)) {
            batch.push_back(ResultPair{std::move(pair)});
        }
    }
    if (batch.empty()) {
        return cleared;
    }
    // Splicing keeps `first` valid, now at the batch's first pair inside m_pairs; InnerAdd places
    // from there to the end.
    const PairPos first = batch.begin();
    m_pairs.splice(m_pairs.end(), batch);
    InnerAdd(first);
    return true;
}

bool CResultsModel::Clear() {
    std::lock_guard list(m_listLock);
    {
        const auto hold = m_feed.Lock();
        // Already done by a drain that came first.
        if (!std::exchange(m_clearPending, false)) {
            return false;
        }
    }
    ClearModel();
    return true;
}

// The details cache m_infos survives a clear, so files seen again are not read again.
void CResultsModel::ClearModel() {
    m_marked.clear();
    m_removed.clear();
    m_retagged.clear();
    m_rows.clear();
    m_refs.clear();
    m_groups.clear();
    m_pairs.clear();
}

PairRef* CResultsModel::InsertRef(PairPos pair, bool side) {
    // When m_failAfter is positive, the call that counts it down to zero throws bad_alloc, which
    // takes InnerAdd into its rollback.
    if (m_failAfter > 0 && --m_failAfter == 0) {
        throw std::bad_alloc();
    }
    PairRef ref{pair, side};
    const auto [it, inserted] = m_refs.emplace(RefKey{ref.Own(), ref.Partner()}, ref);
    // Null when that side is already there.
    return inserted ? &it->second : nullptr;
}

HResult CResultsModel::InnerAdd(PairPos first) {
    struct NewRow {
        ResultRow row;
        PairPos pair;
    };
    const size_t oldRowCount = m_rows.size();
    std::vector<NewRow> added;
    std::vector<RefKey> addedRefs;
    std::vector<std::u16string_view> addedGroups;
    PairPos pos = first;
    // The first pair of the batch that stays: refused pairs are erased, so `first` may be gone.
    PairPos kept = m_pairs.end();
    try {
        while (pos != m_pairs.end()) {
            ResultPair& pair = *pos;
            // A pair of a file with itself is refused and erased.
            if (pair.path1 == pair.path2) {
                LogFailure("CResultsView::InnerAdd", 1070, E_FAIL);
                pos = m_pairs.erase(pos);
                continue;
            }
            // Both sides of a pair are always entered together, so this also catches a pair
            // reported again in the other order.
            if (m_refs.count(RefKey{pair.path1, pair.path2}) != 0) {
                LogFailure("CResultsView::InnerAdd", 1072, E_FAIL);
                pos = m_pairs.erase(pos);
                continue;
            }
            if (kept == m_pairs.end()) {
                kept = pos;
            }
            PairRef* ref1 = InsertRef(pos, true);
            addedRefs.push_back(RefKey{pair.path1, pair.path2});
            PairRef* ref2 = InsertRef(pos, false);
            addedRefs.push_back(RefKey{pair.path2, pair.path1});
            // Counts are those before this batch is placed: new rows only count in the placement below.
            const auto g1 = m_groups.find(pair.path1);
            const auto g2 = m_groups.find(pair.path2);
            ResultGroup* group = nullptr;
            const PairRef* ref = nullptr;
            // A pair of two group keys joins the group with more pairs, path1's on a tie; the
            // chosen side's own file is that group's key, so the row shows the other file.
            if (g1 != m_groups.end() && g2 != m_groups.end()) {
                const bool second = g2->second.pairCount > g1->second.pairCount;
                group = second ? &g2->second : &g1->second;
                ref = second ? ref2 : ref1;
            } else if (g1 != m_groups.end()) {
                group = &g1->second;
                ref = ref1;
            } else if (g2 != m_groups.end()) {
                group = &g2->second;
                ref = ref2;
            } else {
                // Neither file keys a group: a new group keyed by path1 opens with its header at
                // the end, shaded opposite to the last row's group so neighbouring groups
                // alternate.
                const bool shade = !m_rows.empty() && !m_rows.back().group->shade;
                ResultGroup opened{pair.path1, pair.group1, 0, static_cast<int32_t>(m_rows.size()), shade};
                const auto it = m_groups.emplace(pair.path1, std::move(opened)).first;
                addedGroups.push_back(it->first);
                group = &it->second;
                m_rows.push_back(ResultRow{nullptr, group, IsMarked(pair.path1)});
                ref = ref1;
            }
            // A mark belongs to the file: a row that comes later shows it too.
            added.push_back(NewRow{ResultRow{ref, group, IsMarked(ref->Partner())}, pos});
            ++pos;
        }
    } catch (const std::bad_alloc&) {
        // The batch is shown whole or not at all: take back what this batch added, so no pair stays
        // without a row.
        LogFailure("CResultsView::InnerAdd", 1077, E_OUTOFMEMORY);
        // No existing group's pairCount has changed yet, so cutting the rows back and erasing this
        // batch's sides, groups and pairs restores the list; from Rearrange the batch is the whole
        // list, so every pair goes.
        m_rows.resize(oldRowCount);
        for (const RefKey& key : addedRefs) {
            m_refs.erase(key);
        }
        for (const std::u16string_view key : addedGroups) {
            m_groups.erase(m_groups.find(key));
        }
        m_pairs.erase(kept, m_pairs.end());
        return E_OUTOFMEMORY;
    }
    if (added.empty()) {
        return S_OK;
    }

    // Each group's new rows go to the end of its block, in arrival order; one pass over the rows.
    std::stable_sort(added.begin(), added.end(), [](const NewRow& a, const NewRow& b) {
        return a.row.group->headerRow < b.row.group->headerRow;
    });
    std::vector<ResultRow> rows;
    rows.reserve(m_rows.size() + added.size());
    // Rows before the first touched group stay put; from there each block is copied whole, then
    // its new rows are appended and counted. [HA, a1, HB, b1, HC] with a new pair for A and one
    // for C becomes [HA, a1, a2, HB, b1, HC, c1], and B's header moves from 2 to 3.
    const int32_t firstTouched = added.front().row.group->headerRow;
    rows.assign(m_rows.begin(), m_rows.begin() + firstTouched);
    size_t next = 0;
    for (size_t i = static_cast<size_t>(firstTouched); i < m_rows.size();) {
        ResultGroup* group = m_rows[i].group;
        const size_t blockEnd = i + 1 + static_cast<size_t>(group->pairCount);
        rows.insert(rows.end(), m_rows.begin() + static_cast<ptrdiff_t>(i),
                    m_rows.begin() + static_cast<ptrdiff_t>(blockEnd));
        for (; next < added.size() && added[next].row.group == group; ++next) {
            rows.push_back(added[next].row);
            ++group->pairCount;
        }
        i = blockEnd;
    }
    m_rows.swap(rows);
    // Any row from the first touched one on may have moved, so header and pair rows are recorded
    // anew.
    for (size_t i = static_cast<size_t>(firstTouched); i < m_rows.size(); ++i) {
        ResultRow& row = m_rows[i];
        if (row.IsHeader()) {
            row.group->headerRow = static_cast<int32_t>(i);
        } else {
            row.ref->pair->row = static_cast<int32_t>(i);
        }
    }
    return S_OK;
}

void CResultsModel::RemovePair(PairPos pair) {
    // Rows are only emptied here, not taken out: until Renumber drops them, the block sizes no
    // longer match the rows.
    ResultRow& row = m_rows[static_cast<size_t>(pair->row)];
    ResultGroup* group = row.group;
    // A group's last pair takes the group and its header row with it.
    if (--group->pairCount == 0) {
        m_rows[static_cast<size_t>(group->headerRow)].group = nullptr;
        m_groups.erase(m_groups.find(group->keyPath));
    }
    row.ref = nullptr;
    row.group = nullptr;
    m_refs.erase(RefKey{pair->path1, pair->path2});
    m_refs.erase(RefKey{pair->path2, pair->path1});
    m_pairs.erase(pair);
}

const PairRef* CResultsModel::FirstRef(std::u16string_view own) const {
    // m_refs is ordered by own file, then partner, so the empty partner finds the first side of
    // `own`.
    const auto it = m_refs.lower_bound(RefKey{own, std::u16string_view()});
    return it != m_refs.end() && it->first.own == own ? &it->second : nullptr;
}

void CResultsModel::RemoveFilePairs(std::u16string_view path) {
    // Looked up afresh after each removal, since RemovePair erases the side just found.
    for (const PairRef* ref = FirstRef(path); ref != nullptr; ref = FirstRef(path)) {
        RemovePair(ref->pair);
    }
}

// Drops rows without a group, renumbers headers and pairs, and alternates shading over the groups
// left. Returns where row `oldIndex` went, or the row that took its place: with rows 0 to 4 and
// row 2 dropped, 2 gives 2, now the old row 3. When the dropped rows are the last ones, the answer
// is clamped to the new last row. An index outside the list, or a list left empty, gives -1.
int32_t CResultsModel::Renumber(int32_t oldIndex) {
    int32_t answer = -1;
    bool shade = false;
    size_t kept = 0;
    for (size_t j = 0; j < m_rows.size(); ++j) {
        if (static_cast<int32_t>(j) == oldIndex) {
            answer = static_cast<int32_t>(kept);
        }
        ResultRow& row = m_rows[j];
        if (row.group == nullptr) {
            continue;
        }
        if (row.IsHeader()) {
            row.group->headerRow = static_cast<int32_t>(kept);
            row.group->shade = shade;
            shade = !shade;
        } else {
            row.ref->pair->row = static_cast<int32_t>(kept);
        }
        m_rows[kept++] = row;
    }
    m_rows.resize(kept);
    if (answer < 0 || kept == 0) {
        return -1;
    }
    return std::min(answer, static_cast<int32_t>(kept) - 1);
}

const ResultFileInfo* CResultsModel::GetInfo(const std::u16string& path) {
    if (const auto it = m_infos.find(path); it != m_infos.end()) {
        return &it->second;
    }
    ResultFileInfo info;
    info.path = path;
    SplitResultPath(info);
    // A file that cannot be read is not cached, so the next call tries again.
    if (!m_reader.Read(info)) {
        return nullptr;
    }
    // The pointer is into the cache, so it stays usable after the call while the entry stays.
    return &m_infos.insert_or_assign(path, std::move(info)).first->second;
}

void CResultsModel::ForgetInfo(std::u16string_view path) {
    if (const auto it = m_infos.find(path); it != m_infos.end()) {
        m_infos.erase(it);
    }
}

const std::u16string& CResultsModel::RowFile(int32_t index) const {
    const ResultRow& row = Row(index);
    // A pair row's own file is its group's key, so the row shows the partner.
    return row.IsHeader() ? row.group->keyPath : row.ref->Partner();
}

int32_t CResultsModel::RowFolderGroup(int32_t index) const {
    const ResultRow& row = Row(index);
    return row.IsHeader() ? row.group->folderGroup : row.ref->PartnerGroup();
}

const ResultPair* CResultsModel::RowPair(int32_t index) const {
    const ResultRow& row = Row(index);
    return row.IsHeader() ? nullptr : &*row.ref->pair;
}

const ResultGroup* CResultsModel::FindGroup(std::u16string_view keyPath) const {
    const auto it = m_groups.find(keyPath);
    return it == m_groups.end() ? nullptr : &it->second;
}

const ResultPair* CResultsModel::FindPair(std::u16string_view a, std::u16string_view b) const {
    const auto it = m_refs.find(RefKey{a, b});
    // Both sides are entered, so either order of `a` and `b` finds the pair.
    return it == m_refs.end() ? nullptr : &*it->second.pair;
}

bool CResultsModel::HasFile(std::u16string_view path) const {
    return FirstRef(path) != nullptr;
}

std::vector<PairRecord> CResultsModel::Pairs() const {
    // Copies the records only, without their row numbers.
    return std::vector<PairRecord>(m_pairs.begin(), m_pairs.end());
}

std::vector<std::u16string> CResultsModel::Partners(std::u16string_view path) const {
    std::vector<std::u16string> partners;
    for (auto it = m_refs.lower_bound(RefKey{path, std::u16string_view()});
         it != m_refs.end() && it->first.own == path; ++it) {
        partners.emplace_back(it->first.partner);
    }
    return partners;
}

PathSet CResultsModel::FilesOf(const std::vector<int32_t>& rows) const {
    PathSet files;
    for (const int32_t row : rows) {
        if (row >= 0 && row < RowCount()) {
            files.insert(RowFile(row));
        }
    }
    return files;
}

RowKey CResultsModel::KeyOf(int32_t row) const {
    // The group key and the shown file, with which FindRow finds the same row again after the list
    // changed.
    return RowKey{Row(row).group->keyPath, RowFile(row)};
}

int32_t CResultsModel::FindRow(const RowKey& key) const {
    const ResultGroup* group = FindGroup(key.group);
    if (group != nullptr && key.file == key.group) {
        return group->headerRow;
    }
    // The pair's row counts only when it stands in this group; the pair may be shown under the
    // other file's group.
    if (group != nullptr) {
        if (const auto it = m_refs.find(RefKey{key.group, key.file});
            it != m_refs.end() && m_rows[static_cast<size_t>(it->second.pair->row)].group == group) {
            return it->second.pair->row;
        }
    }
    // The file's own group, else the row of any of its pairs: a file that keys no group is the shown
    // partner in every row of its pairs.
    if (const ResultGroup* own = FindGroup(key.file); own != nullptr) {
        return own->headerRow;
    }
    const PairRef* ref = FirstRef(key.file);
    return ref != nullptr ? ref->pair->row : -1;
}

bool CResultsModel::IsRemoved(std::u16string_view path) const {
    if (m_removed.empty()) {
        return false;
    }
    // The path itself, then each folder above it.
    for (size_t end = path.size(); end != std::u16string_view::npos && end > 0;
         end = path.rfind(u'/', end - 1)) {
        // "a/b/c" checks "a/b/c", "a/b" and "a"; a leading "/" is never checked on its own.
        if (m_removed.find(path.substr(0, end)) != m_removed.end()) {
            return true;
        }
    }
    return false;
}

int32_t CResultsModel::RemoveFiles(const PathSet& paths, int32_t focus) {
    std::lock_guard list(m_listLock);
    for (const std::u16string& path : paths) {
        // m_removed is what IsRemoved checks, for the path and every folder above it.
        m_removed.insert(path);
        RemoveFilePairs(path);
        // A folder's files follow it; its path without the separator names no file inside.
        const std::u16string inside = path + u'/';
        // Files under the folder are gathered first and removed afterwards, since removing erases
        // the entries being walked; the added '/' keeps "/m/ab.mp3" when "/m/a" goes.
        std::vector<std::u16string> files;
        for (auto it = m_refs.lower_bound(RefKey{inside, std::u16string_view()});
             it != m_refs.end() && it->first.own.starts_with(inside); ++it) {
            if (files.empty() || files.back() != it->first.own) {
                files.emplace_back(it->first.own);
            }
        }
        for (const std::u16string& file : files) {
            RemoveFilePairs(file);
        }
    }
    // Files that lost their last pair lose their mark too.
    ForgetUnlistedMarks();
    return Renumber(focus);
}

int32_t CResultsModel::RemovePairs(const std::vector<const ResultPair*>& pairs, int32_t focus,
                                   const std::function<void(const ResultPair&)>& ignored) {
    std::lock_guard list(m_listLock);
    // The pairs are found by address among the shown ones, never read through the pointers given: one
    // given twice is gone after its first removal.
    std::unordered_map<const ResultPair*, PairPos> shown;
    // Only pairs found among these addresses are used; a pair given twice, or no longer shown, is
    // skipped.
    shown.reserve(m_pairs.size());
    for (PairPos pos = m_pairs.begin(); pos != m_pairs.end(); ++pos) {
        shown.emplace(&*pos, pos);
    }
    for (const ResultPair* pair : pairs) {
        const auto it = shown.find(pair);
        if (it == shown.end()) {
            continue;
        }
        if (ignored) {
            // Told before the pair goes, while it can still be read.
            ignored(*it->second);
        }
        RemovePair(it->second);
        shown.erase(it);
    }
    ForgetUnlistedMarks();
    return Renumber(focus);
}

void CResultsModel::SetMark(const PathSet& paths, bool value) {
    for (const std::u16string& path : paths) {
        // Unmarking always forgets the file; marking takes only a file still in some pair.
        if (!value) {
            m_marked.erase(path);
        } else if (HasFile(path)) {
            m_marked.insert(path);
        }
        for (auto it = m_refs.lower_bound(RefKey{path, std::u16string_view()});
             it != m_refs.end() && it->first.own == path; ++it) {
            ResultRow& row = m_rows[static_cast<size_t>(it->second.pair->row)];
            // The row shows this file when its reference is the pair's other side.
            if (row.ref != nullptr && row.ref->side != it->second.side) {
                row.marked = value;
            }
        }
        // The group's header shows its key file, so it follows that file's mark too.
        if (const auto group = m_groups.find(path); group != m_groups.end()) {
            m_rows[static_cast<size_t>(group->second.headerRow)].marked = value;
        }
    }
}

bool CResultsModel::IsMarked(std::u16string_view path) const {
    return !m_marked.empty() && m_marked.find(path) != m_marked.end();
}

void CResultsModel::ForgetUnlistedMarks() {
    for (auto it = m_marked.begin(); it != m_marked.end();) {
        it = HasFile(*it) ? std::next(it) : m_marked.erase(it);
    }
}

void CResultsModel::ToggleMarks(const std::vector<int32_t>& rows) {
    PathSet mark;
    PathSet unmark;
    for (const int32_t index : rows) {
        if (index >= 0 && index < RowCount()) {
            (Row(index).marked ? unmark : mark).insert(RowFile(index));
        }
    }
    // A marked row unmarks its file and an unmarked row marks it; unmarking runs first, so a file
    // named both ways ends marked.
    SetMark(unmark, false);
    SetMark(mark, true);
}

void CResultsModel::UnmarkAll() {
    m_marked.clear();
    for (ResultRow& row : m_rows) {
        row.marked = false;
    }
}

void CResultsModel::Automark(const AutomarkRules& rules, const IFileProbe* probe) {
    UnmarkAll();
    // Each name stands for its file on disk; without a probe each name is a file of its own.
    struct File {
        // Ranks first among equals: the order of first appearance in the pair list.
        size_t order = 0;
        // The name that stands for the file in every comparison, with its folder group, so that a file
        // shown under two names ranks the same against each partner.
        std::u16string_view name;
        int32_t group = 0;
        bool usable = true;
    };
    // Names that lead to one device and inode share one entry, which keeps the first name and its
    // folder group. Being a std::map, it keeps pointers to its entries valid as more are added;
    // fileOf's keys view the pair list's own strings.
    std::map<std::pair<uint64_t, uint64_t>, File> files;
    std::unordered_map<std::u16string_view, File*> fileOf;
    const auto place = [&](const std::u16string& path, int32_t group) {
        if (fileOf.count(path) != 0) {
            return;
        }
        std::optional<FileOnDisk> found;
        if (probe != nullptr) {
            found = probe->Look(path);
        }
        // A name that leads nowhere is a file of its own, numbered past every inode.
        const std::pair<uint64_t, uint64_t> key =
            found ? std::make_pair(found->device, found->inode) : std::make_pair(~uint64_t{0}, fileOf.size());
        // The order is the count of files so far, so a second name of a known file leaves the
        // first one's entry as it is.
        const auto [it, added] =
            files.try_emplace(key, File{files.size(), path, group, probe == nullptr || found.has_value()});
        fileOf.emplace(path, &it->second);
    };
    for (const ResultPair& pair : m_pairs) {
        place(pair.path1, pair.group1);
        place(pair.path2, pair.group2);
    }
    PathSet marked;
    for (const ResultPair& pair : m_pairs) {
        const auto fails = [&](uint32_t bit, float threshold, float score) {
            // A score not computed (below 0) never passes a required method.
            return (rules.methods & bit) != 0 && (score < 0.0f || threshold > score);
        };
        // Each required method needs a score at or above its threshold: with tags required at 0.9,
        // a tags score of 0.85 leaves the pair out.
        if (fails(kMethodTags, rules.tags, pair.tags) || fails(kMethodContent, rules.content, pair.content) ||
            fails(kMethodPrecise, rules.precise, pair.precise)) {
            continue;
        }
        const File& file1 = *fileOf.at(pair.path1);
        const File& file2 = *fileOf.at(pair.path2);
        // Two names of one file are no copies of each other; two unusable files leave nothing to keep.
        if (&file1 == &file2 || (!file1.usable && !file2.usable)) {
            continue;
        }
        // A positive result keeps file1 and marks path2, a negative one marks path1; a file that
        // cannot be looked at always loses to one that can.
        int result = file1.usable ? 1 : -1;
        if (file1.usable && file2.usable) {
            const std::u16string name1(file1.name);
            const std::u16string name2(file2.name);
            result =
                CompareFilesByOrder(rules.order, GetInfo(name1), file1.group, GetInfo(name2), file2.group);
            if (result == 0) {
                // On a tie the file that appeared first in the pair list is kept.
                result = file1.order < file2.order ? 1 : -1;
            }
        }
        // The name that stands in this pair is marked, not the name the file was ranked under.
        marked.insert(result < 0 ? pair.path1 : pair.path2);
    }
    SetMark(marked, true);
}

void CResultsModel::Rearrange(const CriteriaOrder& order) {
    std::lock_guard list(m_listLock);
    // Pairs and marks stay; sides, groups and rows are built again from the reordered pairs.
    m_refs.clear();
    m_groups.clear();
    m_rows.clear();
    const auto rank = [&](const std::u16string& a, int32_t groupA, const std::u16string& b, int32_t groupB) {
        return CompareFilesByOrder(order, GetInfo(a), groupA, GetInfo(b), groupB);
    };
    for (ResultPair& pair : m_pairs) {
        pair.row = -1;
        // Each pair is turned so that its better-ranked file is path1.
        if (rank(pair.path1, pair.group1, pair.path2, pair.group2) < 0) {
            std::swap(pair.path1, pair.path2);
            std::swap(pair.group1, pair.group2);
            // What the scan saw of each file stays with that file.
            std::swap(pair.scan.file1, pair.scan.file2);
        }
    }
    // std::list::sort is stable.
    m_pairs.sort([&](const ResultPair& a, const ResultPair& b) {
        // Pairs whose first files rank higher come first, then by their second files, so groups
        // open around the best-ranked files.
        const int first = rank(a.path1, a.group1, b.path1, b.group1);
        return first > 0 || (first == 0 && rank(a.path2, a.group2, b.path2, b.group2) > 0);
    });
    // The new rows take their marks from their files.
    InnerAdd(m_pairs.begin());
}

void CResultsModel::Sort(SortColumn column, bool ascending) {
    std::lock_guard list(m_listLock);
    const auto score = [column](const ResultPair& pair) {
        switch (column) {
        case SortColumn::Content:
            return pair.content;
        case SortColumn::Tags:
            return pair.tags;
        default:
            return pair.precise;
        }
    };
    // True when row a goes before row b.
    const auto before = [&](const ResultRow& a, const ResultRow& b) {
        int order;
        if (column == SortColumn::File) {
            // Sorting by file compares own files first; within one group those are all the key, so
            // the partners decide.
            const int own = std::u16string_view(a.ref->Own()).compare(b.ref->Own());
            order = own != 0 ? own : std::u16string_view(a.ref->Partner()).compare(b.ref->Partner());
        } else {
            const float sa = score(*a.ref->pair);
            const float sb = score(*b.ref->pair);
            order = sa < sb ? -1 : (sb < sa ? 1 : 0);
        }
        return ascending ? order < 0 : order > 0;
    };
    struct Block {
        size_t header;
        std::vector<ResultRow> rows;
    };
    std::vector<Block> blocks;
    // Walks whole blocks by pairCount, which needs a renumbered list and no empty group; each
    // header stays on top of its block.
    for (size_t i = 0; i < m_rows.size(); i += 1 + static_cast<size_t>(m_rows[i].group->pairCount)) {
        Block block{i,
                    {m_rows.begin() + static_cast<ptrdiff_t>(i) + 1,
                     m_rows.begin() + static_cast<ptrdiff_t>(i) + 1 + m_rows[i].group->pairCount}};
        std::stable_sort(block.rows.begin(), block.rows.end(), before);
        blocks.push_back(std::move(block));
    }
    // Groups follow their first rows after sorting, and stable sorts keep ties in their present
    // order.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](const Block& a, const Block& b) { return before(a.rows.front(), b.rows.front()); });
    std::vector<ResultRow> rows;
    rows.reserve(m_rows.size());
    for (const Block& block : blocks) {
        rows.push_back(m_rows[block.header]);
        rows.insert(rows.end(), block.rows.begin(), block.rows.end());
    }
    m_rows.swap(rows);
    // Headers, pair rows and shading are renumbered for the new order.
    Renumber(-1);
}

std::string CResultsModel::PlaylistBytes() const {
    std::string bytes = "#EXTM3U\r\n";
    // Every row gives a line, headers included, so a file shown in several rows is listed as many
    // times.
    for (int32_t i = 0; i < RowCount(); ++i) {
        const std::u16string& path = RowFile(i);
        if (!path.empty()) {
            // Names are bytes here: the lossless conversion gives each path back as it is on disk.
            kes::AppendUtf8(bytes, path);
            // Lines end in CR LF.
            bytes += "\r\n";
        }
    }
    return bytes;
}
