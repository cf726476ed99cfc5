/*
 * Decides during a load whether each record is restored, dropped or asked about again, and counts
 * each kind for the log. The folder proof records feed maps of folder identities and witnesses,
 * and TakeFolderIds can merge in the maps of a filter that read ahead. Judge looks only at missing
 * files. While m_allRead is false, a folder that is not recorded or a drive that is not yet proven
 * answers Wait. After EndOfRecords the same cases are kept and counted in doubt. File, folder and
 * file system looks are cached, so each touches the disk once. Folders whose proof failed collect
 * in m_unmatched for FoldersInDoubt.
 */
#include "engine/state/RestoreFilter.h"

#include "app/Logger.h"

#include <algorithm>
#include <iterator>

namespace {

// A zero count writes no line. `what` starts with a space.
void LogCount(uint64_t count, const char* what) {
    if (count > 0) {
        CLogEntry log;
        log.Write("state.dat: " + std::to_string(count) + what);
    }
}

bool IsFolderWork(StateWorkKind kind) {
    return kind == StateWorkKind::ComparePath || kind == StateWorkKind::AnalyzePath;
}

} // namespace

// A pair needs both paths. Any other record needs its one path, folder work included. Each damaged
// record adds one to m_emptyPaths.
bool CRestoreFilter::IsDamaged(const RestoredRecord& record) {
    bool empty = false;
    if (const auto* pair = std::get_if<PairRecord>(&record)) {
        empty = pair->path1.empty() || pair->path2.empty();
    } else if (const auto* work = std::get_if<StateWorkItem>(&record)) {
        empty = work->path.empty();
    } else if (const auto* mark = std::get_if<CompareMark>(&record)) {
        empty = mark->path.empty();
    } else if (const auto* result = std::get_if<StateAnalysisData>(&record)) {
        empty = result->path.empty();
    }
    m_emptyPaths += empty ? 1 : 0;
    return empty;
}

// A later record for the same folder replaces the earlier one.
void CRestoreFilter::NoteFolderId(std::u16string folder, FolderId id, bool inDoubt) {
    if (folder.empty()) {
        ++m_emptyPaths;
        return;
    }
    // Once all is read, the records met again after a read ahead are known already.
    if (!m_allRead) {
        m_folders.insert_or_assign(std::move(folder), RecordedFolder{id, inDoubt});
    }
}

// Witnesses append, so one folder can collect several, from this filter and from TakeFolderIds.
void CRestoreFilter::NoteFolderWitness(std::u16string folder, FolderWitness witness) {
    if (folder.empty() || witness.name.empty()) {
        ++m_emptyPaths;
        return;
    }
    if (!m_allRead) {
        m_witnesses[std::move(folder)].push_back(std::move(witness));
    }
}

// Nothing about the folder is kept. Its files then meet no recorded folder and end in doubt rather
// than dropped.
void CRestoreFilter::NoteFolderDevice(const std::u16string& folder) {
    m_emptyPaths += folder.empty() ? 1 : 0;
}

// map::merge moves only the folders this filter does not know yet, so for a shared folder this
// filter's record stays and `other` keeps its own. Witnesses are appended for every folder.
void CRestoreFilter::TakeFolderIds(CRestoreFilter& other) {
    m_folders.merge(other.m_folders);
    for (auto& [folder, witnesses] : other.m_witnesses) {
        std::vector<FolderWitness>& known = m_witnesses[folder];
        known.insert(known.end(), std::make_move_iterator(witnesses.begin()),
                     std::make_move_iterator(witnesses.end()));
    }
    other.m_witnesses.clear();
}

// The ignore lists are consulted before any disk look, so an ignored record counts as ignored even
// when its files are gone. Compare marks have no ignore check. The remaining alternative of the
// variant is StateWorkItem, so std::get cannot fail.
CRestoreFilter::Verdict CRestoreFilter::Judge(const RestoredRecord& record) {
    if (const auto* pair = std::get_if<PairRecord>(&record)) {
        if (m_ignores != nullptr && m_ignores->IsIgnoredPair(pair->path1, pair->path2)) {
            ++m_ignored;
            return Verdict::Drop;
        }
        return JudgeFiles(pair->path1, &pair->path2);
    }
    if (const auto* result = std::get_if<StateAnalysisData>(&record)) {
        if (m_ignores != nullptr && m_ignores->IsIgnoredAnalysis(result->path)) {
            ++m_ignored;
            return Verdict::Drop;
        }
        return JudgeFiles(result->path);
    }
    if (const auto* mark = std::get_if<CompareMark>(&record)) {
        return JudgeFiles(mark->path);
    }
    const auto& work = std::get<StateWorkItem>(record);
    // A folder's own files are looked at when it is scanned again.
    return IsFolderWork(work.kind) ? Verdict::Keep : JudgeFiles(work.path);
}

// The first Gone drops the record without looking at the second path. Wait outranks doubt: a pair
// with path1 InDoubt and path2 Wait waits. Asked again later with path2 InDoubt, it is kept and
// m_inDoubt grows by one, not two.
CRestoreFilter::Verdict CRestoreFilter::JudgeFiles(const std::u16string& first,
                                                   const std::u16string* second) {
    bool wait = false;
    bool doubt = false;
    for (const std::u16string* path : {&first, second}) {
        if (path == nullptr) {
            continue;
        }
        switch (JudgeFile(*path)) {
        case FileVerdict::Gone:
            ++m_gone;
            return Verdict::Drop;
        case FileVerdict::Wait:
            wait = true;
            break;
        case FileVerdict::InDoubt:
            doubt = true;
            break;
        case FileVerdict::Keep:
            break;
        }
    }
    if (wait) {
        return Verdict::Wait;
    }
    m_inDoubt += doubt ? 1 : 0;
    return Verdict::Keep;
}

CRestoreFilter::FileVerdict CRestoreFilter::JudgeFile(const std::u16string& path) {
    // try_emplace caches each path's look, so a record asked again after a Wait does not stat its
    // files again.
    const auto [known, added] = m_looks.try_emplace(path);
    if (added) {
        known->second = LookAtFile(path);
    }
    const FileLook& look = known->second;
    // Present and Unreachable keep the record; only a file missing from an existing folder is
    // judged further.
    if (look.state != FileLook::State::Missing) {
        return FileVerdict::Keep;
    }
    const std::u16string folder(FolderOf(path));
    const auto recorded = m_folders.find(folder);
    if (recorded == m_folders.end()) {
        // Before everything is read, the folder's record may still come; afterwards, nothing
        // proves it is the scanned folder.
        return m_allRead ? FileVerdict::InDoubt : FileVerdict::Wait;
    }
    const RecordedFolder& record = recorded->second;
    // Another folder stands at the path now.
    if (record.id != look.folder) {
        m_unmatched.insert(folder);
        return FileVerdict::InDoubt;
    }
    // Witnesses may follow in the rest of the file.
    if (!m_allRead) {
        // A carried proof cannot be settled until its witnesses are read. A device already proven
        // answers Gone at once, because IsFileSystemThere caches only true before everything is
        // read.
        return record.inDoubt || !IsFileSystemThere(record.id.device) ? FileVerdict::Wait : FileVerdict::Gone;
    }
    if (record.inDoubt) {
        // The drive of a carried proof is back: what it misses may have gone while another was there, or
        // belong to that other one. Kept once more; the next save records the folder afresh.
        if (!IsWitnessThere(folder)) {
            m_unmatched.insert(folder);
        }
        return FileVerdict::InDoubt;
    }
    // The same device and inode may be another drive's: only a file of the saved one tells.
    if (IsFileSystemThere(record.id.device)) {
        return FileVerdict::Gone;
    }
    m_unmatched.insert(folder);
    return FileVerdict::InDoubt;
}

// A device counts as the saved one when any recorded, non-carried folder on it is still there with
// its recorded identity and holds a witness unchanged. The missing file's own folder may serve.
// True is cached at once; false only once everything is read, because a witness may still arrive.
bool CRestoreFilter::IsFileSystemThere(uint64_t device) {
    if (const auto known = m_fileSystemsThere.find(device); known != m_fileSystemsThere.end()) {
        return known->second;
    }
    bool there = false;
    for (const auto& entry : m_witnesses) {
        const std::u16string& folder = entry.first;
        const std::vector<FolderWitness>& witnesses = entry.second;
        const auto recorded = m_folders.find(folder);
        // A carried proof tells nothing of the drive there now.
        if (recorded == m_folders.end() || recorded->second.inDoubt || recorded->second.id.device != device ||
            !IsFolderThere(folder, recorded->second.id)) {
            continue;
        }
        there = std::any_of(witnesses.begin(), witnesses.end(),
                            [&](const FolderWitness& witness) { return IsStillThere(folder, witness); });
        if (there) {
            break;
        }
    }
    // A witness may still come with the rest of the file.
    if (there || m_allRead) {
        m_fileSystemsThere.emplace(device, there);
    }
    return there;
}

// Checks only this folder's witnesses and not its identity, which JudgeFile has already matched.
// Nothing is cached here.
bool CRestoreFilter::IsWitnessThere(const std::u16string& folder) {
    const auto witnesses = m_witnesses.find(folder);
    return witnesses != m_witnesses.end() &&
           std::any_of(witnesses->second.begin(), witnesses->second.end(),
                       [&](const FolderWitness& witness) { return IsStillThere(folder, witness); });
}

// m_unmatched is a set, so each folder appears once, in path order. The entries are marked
// inDoubt, the form CFolderDoubts carries.
std::vector<SavedFolder> CRestoreFilter::FoldersInDoubt() const {
    std::vector<SavedFolder> folders;
    for (const std::u16string& folder : m_unmatched) {
        const auto recorded = m_folders.find(folder);
        const auto witnesses = m_witnesses.find(folder);
        // A folder of an older file, recorded without its files, has no proof to carry.
        if (recorded != m_folders.end() && witnesses != m_witnesses.end() && !witnesses->second.empty()) {
            folders.push_back({folder, recorded->second.id, witnesses->second, true});
        }
    }
    return folders;
}

// Caches one answer per folder. It is false when the folder is gone or when a folder with another
// device or inode stands at its path.
bool CRestoreFilter::IsFolderThere(const std::u16string& folder, const FolderId& recorded) {
    const auto [known, added] = m_foldersThere.try_emplace(folder);
    if (added) {
        FolderId now;
        known->second = LookAtFolder(folder, now) && now == recorded;
    }
    return known->second;
}

// Damage first, then ignored, gone and in-doubt records; only nonzero counts write a line.
void CRestoreFilter::Log() const {
    LogCount(m_notRecords, " bytes that are no record passed over");
    LogCount(m_emptyPaths, " records with an empty path dropped");
    LogCount(m_otherBlocks, " analysis results whose block is not 112 bytes dropped");
    LogCount(m_loneScans, " pair scans without their pair dropped");
    LogCount(m_ignored, " records of ignored pairs and files dropped");
    LogCount(m_gone, " records of files no longer in their folders dropped");
    LogCount(m_inDoubt, " records of missing files kept: their folders may not be the ones scanned (a drive "
                        "or share not mounted, or another one mounted in its place?)");
}
