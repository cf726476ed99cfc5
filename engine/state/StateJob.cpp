/*
 * Saves and loads the engine's state through CStateFile, each job on a thread of its own.
 * CStateSaver asks each participant to write its records through the Add methods, which write a
 * whole record under one lock and stop touching the file after the first failed write; folder
 * records go last, built from the paths noted on the way, and Close commits the file. CStateLoader
 * reads the records in sequence, lets a CRestoreFilter judge each one, and hands kept ones to
 * participants or queues them as work. Damage it finds is logged and reported. Both jobs set a
 * done flag and post WM_JOBDONE to the waiting window when they end.
 */
#include "engine/state/StateJob.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "engine/state/RestoreFilter.h"
#include "engine/state/StateFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Strings and numbers go to the file as they lie in memory.
static_assert(std::endian::native == std::endian::little, "state.dat is little-endian");
// A UTF-16 unit takes two bytes and a float four, so a string's count times two and each ReadF32
// match the sizes written.
static_assert(sizeof(char16_t) == 2 && sizeof(float) == 4);

CStateJob::CStateJob(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier)
    : m_file(file), m_participants(participants), m_notifier(notifier) {}

CStateJob::~CStateJob() {
    // The derived destructor has joined: the thread must not outlive the object it runs.
    assert(!m_thread.IsStarted());
}

// Swaps in the window that gets the done message and returns the previous one; 0 means no window
// is told.
PostTarget CStateJob::SetWaitingWindow(PostTarget window) {
    return m_window.exchange(window);
}

// Joins only a started thread, so a job whose Start failed or never ran returns at once.
void CStateJob::Wait() {
    if (m_thread.IsStarted()) {
        m_thread.Join();
    }
}

HResult CStateJob::StartThread(const char* name, int (*entry)(CStateJob*)) {
    kes::ThreadOptions options;
    options.name = name;
    // The entry's return value is kept in m_result; the entry gets the job itself and casts it
    // back to its own class.
    return m_thread.Start(options, [this, entry] { m_result.store(entry(this)); });
}

void CStateJob::SignalDone() {
    // Done is set before the message goes out, so a window reacting to WM_JOBDONE already sees the
    // job finished; without a window or notifier only the flag changes.
    m_done.store(true);
    const PostTarget window = m_window.load();
    if (window != 0 && m_notifier != nullptr) {
        m_notifier->Post(window, WM_JOBDONE, 0, 0);
    }
}

// ---------------------------------------------------------------------------------------------------

CStateSaver::CStateSaver(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier)
    : CStateJob(file, participants, notifier) {}

CStateSaver::~CStateSaver() {
    // Joins the save thread before Finish, so the cancel check there runs after the thread has
    // stopped.
    Wait();
    Finish();
}

const char16_t* CStateSaver::GetText() const {
    return Translate(u"STATE_SAVING");
}

void CStateSaver::RequestCancel() {
    // Hurries the pool only when it is being stopped rather than saved: with m_poolRuns set,
    // SaveWork has it write its unfinished items instead.
    if (m_participants.workers != nullptr && !m_poolRuns) {
        m_participants.workers->HurryStop();
    }
}

HResult CStateSaver::Start() {
    if (Failed(StartThread("kes-statesave", &CStateSaver::SCP_FUNC1))) {
        LogFailure("CStateSaver::Start", 211, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

int CStateSaver::SCP_FUNC1(CStateJob* job) {
    // The entry gets the base type; a job of another class is logged and ends with -1.
    auto* saver = dynamic_cast<CStateSaver*>(job);
    if (saver == nullptr) {
        LogFailure("CStateSaver::SCP_FUNC1", 239, -1);
        return -1;
    }
    return saver->Run();
}

HResult CStateSaver::Run() {
    CStateFile& file = m_file;
    // The truncating reset starts a new write session holding only the header; if it fails,
    // m_writeFailed makes every record writer return E_FAIL without touching the file.
    if (Failed(file.Reset(true))) {
        m_writeFailed.store(true);
    }
    SaveWork();
    // A cancel gives E_KES_STOPPED; a failed write overrides it with E_FAIL.
    HResult result = IsCancelled() ? E_KES_STOPPED : S_OK;
    if (m_writeFailed.load()) {
        LogFailure("CStateSaver::Run", 268, E_FAIL);
        result = E_FAIL;
    }
    // Drops the session's records when cancelled, before Close commits the file.
    Finish();
    // Closing commits the new file now rather than at exit. Records wait in the file's buffer until then,
    // so a full disk often shows only here: the save has failed, and the previous file stays.
    if (Failed(file.Close()) && Succeeded(result)) {
        result = E_FAIL;
    }
    // Only E_FAIL and S_OK are reported, so a cancelled save tells m_saves neither.
    if (m_saves != nullptr && result == E_FAIL) {
        m_saves->Failed(SavedFile::State, file.LastError());
    } else if (m_saves != nullptr && result == S_OK) {
        m_saves->Succeeded(SavedFile::State);
    }
    SignalDone();
    return result;
}

void CStateSaver::SaveWork() {
    // Each stage runs only while the save is neither cancelled nor failed; once a write fails, no
    // later stage adds anything.
    const auto going = [this] { return !IsCancelled() && !m_writeFailed.load(); };
    IStateWorkers* workers = m_participants.workers;
    IStateComparer* comparer = m_participants.comparer;
    // Stays at the int32 maximum unless the pool's unfinished work is saved, so otherwise no stamp
    // lies past the limit the comparer gets.
    int32_t stampedUpTo = std::numeric_limits<int32_t>::max();
    if (workers != nullptr && m_poolRuns) {
        // Read before the pool is looked at: a file stamped later is still queued or held then, or
        // belongs to a folder that is.
        if (comparer != nullptr) {
            stampedUpTo = comparer->LastStamp();
        }
        if (going()) {
            // Unfinished work goes first: AddCompareFile notes those paths in m_unfinishedFiles,
            // so AddCompareCache later skips them instead of writing a cache record too.
            workers->SaveUnfinished(*this);
        }
    } else if (workers != nullptr) {
        // Without a file to write, the pool still has to stop; its items are dropped.
        workers->Stop(m_writeFailed.load() ? nullptr : this);
    }
    // Results, analysis, then comparer write in this order, and each Add method notes its paths in
    // m_folders for SaveFolderIds.
    if (going() && m_participants.results != nullptr) {
        m_participants.results->SaveState(*this);
    }
    if (going() && m_participants.analysis != nullptr) {
        m_participants.analysis->SaveState(*this);
    }
    if (going() && comparer != nullptr) {
        comparer->SaveState(*this, stampedUpTo);
    }
    if (going()) {
        // Folder records come last, once every record that notes a path has been written.
        SaveFolderIds();
    }
}

void CStateSaver::SaveFolderIds() {
    CSavedFolders folders;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // Takes the noted folders out under the lock, leaving m_folders empty.
        std::swap(folders, m_folders);
    }
    // The disk is read without the lock: nothing else writes records by now.
    for (const SavedFolder& folder : folders.FoldersNow(m_doubts)) {
        const HResult hr =
            folder.inDoubt ? AddFolderInDoubt(folder.path, folder.id) : AddFolderId(folder.path, folder.id);
        // The first record that does not return S_OK ends the folder records; a folder's witnesses
        // follow its id record.
        if (hr != S_OK) {
            return;
        }
        for (const FolderWitness& witness : folder.witnesses) {
            if (AddFolderWitness(folder.path, witness) != S_OK) {
                return;
            }
        }
    }
}

void CStateSaver::Finish() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    // Under the record lock, so the drop cannot fall inside a record another thread is writing;
    // the truncating reset discards every record of this session.
    if (IsCancelled()) {
        m_file.Reset(true);
    }
}

HResult CStateSaver::BeginRecord(std::unique_lock<std::mutex>& lock) {
    // The lock moves into the caller's unique_lock and stays held until that goes out of scope,
    // also on the failing returns, so the fields of two records never interleave.
    lock = std::unique_lock<std::mutex>(m_recordLock);
    if (IsCancelled()) {
        return E_KES_STOPPED;
    }
    return m_writeFailed.load() ? E_FAIL : S_OK;
}

HResult CStateSaver::Put(const void* bytes, size_t size) {
    // After the first failure no byte reaches the file, so a record writer may ignore the middle
    // results: its last Put reports any earlier failure.
    if (m_writeFailed.load()) {
        return E_FAIL;
    }
    if (Failed(m_file.Write(size, bytes))) {
        m_writeFailed.store(true);
        return E_FAIL;
    }
    return S_OK;
}

HResult CStateSaver::PutString(std::u16string_view text) {
    // Layout: a u32 count of UTF-16 units, then the units; u"ab" gives 2, then 4 bytes. A failed
    // count write sets m_writeFailed, so the text's Put fails too.
    PutU32(static_cast<uint32_t>(text.size()));
    return Put(text.data(), text.size() * sizeof(char16_t));
}

HResult CStateSaver::AddComparePath(std::u16string_view path, int32_t group, bool recurse) {
    // An empty path is refused before the lock, logged with E_INVALIDARG, and writes nothing; the
    // other Add methods do the same.
    if (path.empty()) {
        LogFailure("CStateSaver::AddComparePath", 70, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // Fields: kind, recurse flag, group, path; ReadRecord reads them in this order.
    PutU32(static_cast<uint32_t>(StateRecordKind::ComparePath));
    PutU32(recurse ? 1 : 0);
    PutU32(static_cast<uint32_t>(group));
    return PutString(path);
}

HResult CStateSaver::AddCompareFile(std::u16string_view path, int32_t group) {
    if (path.empty()) {
        LogFailure("CStateSaver::AddCompareFile", 91, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // Paths are remembered for AddCompareCache to skip only while the pool saves its unfinished
    // work.
    if (m_poolRuns) {
        m_unfinishedFiles.emplace(path);
    }
    // Noted in m_folders, from which SaveFolderIds builds the folder records.
    m_folders.Note(path);
    PutU32(static_cast<uint32_t>(StateRecordKind::CompareFile));
    PutU32(static_cast<uint32_t>(group));
    return PutString(path);
}

HResult CStateSaver::AddCompareCache(std::u16string_view path, int32_t group) {
    if (path.empty()) {
        LogFailure("CStateSaver::AddCompareCache", 111, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // A path already saved as unfinished comparison work gets no cache record, and S_OK is
    // returned as if it had been written.
    if (m_unfinishedFiles.find(path) != m_unfinishedFiles.end()) {
        return S_OK;
    }
    m_folders.Note(path);
    PutU32(static_cast<uint32_t>(StateRecordKind::CompareCache));
    PutU32(static_cast<uint32_t>(group));
    return PutString(path);
}

HResult CStateSaver::AddAnalyzePath(std::u16string_view path, bool recurse) {
    if (path.empty()) {
        LogFailure("CStateSaver::AddAnalyzePath", 131, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // Fields: kind, recurse flag, path; no group, unlike ComparePath.
    PutU32(static_cast<uint32_t>(StateRecordKind::AnalyzePath));
    PutU32(recurse ? 1 : 0);
    return PutString(path);
}

HResult CStateSaver::AddAnalyzeFile(std::u16string_view path) {
    if (path.empty()) {
        LogFailure("CStateSaver::AddAnalyzeFile", 151, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    m_folders.Note(path);
    PutU32(static_cast<uint32_t>(StateRecordKind::AnalyzeFile));
    return PutString(path);
}

HResult CStateSaver::AddAnalyzeData(const StateAnalysisData& result) {
    if (result.path.empty()) {
        LogFailure("CStateSaver::AddAnalyzeData", 170, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    m_folders.Note(result.path);
    // A result that knows its file is saved as AnalyzeStamped, with five u64 stamp values after
    // the block: the 40 bytes the loader skips together with a block of another size.
    const bool stamped = result.file.KnowsFile();
    PutU32(static_cast<uint32_t>(stamped ? StateRecordKind::AnalyzeStamped : StateRecordKind::AnalyzeData));
    PutString(result.path);
    // The block length is written so that a loader expecting another size can skip the block.
    PutU32(static_cast<uint32_t>(kAnalysisDataSize));
    const HResult hr = Put(result.block.data(), result.block.size());
    if (!stamped) {
        return hr;
    }
    PutStamp(result.file);
    return hr;
}

HResult CStateSaver::PutStamp(const FileStamp& stamp) {
    HResult hr = S_OK;
    // Device, inode, size, write time and change time, u64 each; hr is the last Put's, which fails
    // whenever any earlier one did.
    for (const uint64_t value : {stamp.device, stamp.inode, stamp.size, stamp.writeTime, stamp.changeTime}) {
        hr = Put(&value, sizeof value);
    }
    return hr;
}

HResult CStateSaver::AddComparePair(const PairRecord& pair) {
    if (pair.path1.empty() || pair.path2.empty()) {
        LogFailure("CStateSaver::AddComparePair", 44, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // A pair with scan methods gets a PairScanTimes record just before it; the loader hands that
    // scan to the very next ComparePair only.
    if (pair.scan.methods != 0) {
        const PairScan& scan = pair.scan;
        PutU32(static_cast<uint32_t>(StateRecordKind::PairScanTimes));
        PutU32(scan.methods);
        Put(&scan.content, sizeof scan.content);
        Put(&scan.precise, sizeof scan.precise);
        PutStamp(scan.file1);
        PutStamp(scan.file2);
    }
    m_folders.Note(pair.path1);
    m_folders.Note(pair.path2);
    // Pair fields: path1, group1, path2, group2, then tags, content and precise.
    PutU32(static_cast<uint32_t>(StateRecordKind::ComparePair));
    PutString(pair.path1);
    PutU32(static_cast<uint32_t>(pair.group1));
    PutString(pair.path2);
    PutU32(static_cast<uint32_t>(pair.group2));
    Put(&pair.tags, sizeof pair.tags);
    Put(&pair.content, sizeof pair.content);
    return Put(&pair.precise, sizeof pair.precise);
}

HResult CStateSaver::AddFolderId(std::u16string_view folder, const FolderId& id) {
    return AddFolderRecord(StateRecordKind::FolderId, "CStateSaver::AddFolderId", folder, id);
}

HResult CStateSaver::AddFolderInDoubt(std::u16string_view folder, const FolderId& id) {
    return AddFolderRecord(StateRecordKind::FolderInDoubt, "CStateSaver::AddFolderInDoubt", folder, id);
}

HResult CStateSaver::AddFolderRecord(StateRecordKind kind, const char* writer, std::u16string_view folder,
                                     const FolderId& id) {
    // `writer` names the public method in the log.
    if (folder.empty()) {
        LogFailure(writer, 1, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    // Fields: kind, folder, device, inode.
    PutU32(static_cast<uint32_t>(kind));
    PutString(folder);
    Put(&id.device, sizeof id.device);
    return Put(&id.inode, sizeof id.inode);
}

HResult CStateSaver::AddFolderWitness(std::u16string_view folder, const FolderWitness& witness) {
    if (folder.empty() || witness.name.empty()) {
        LogFailure("CStateSaver::AddFolderWitness", 1, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
    PutU32(static_cast<uint32_t>(StateRecordKind::FolderWitness));
    PutString(folder);
    PutString(witness.name);
    HResult hr = S_OK;
    // Four u64 values after the two strings; unlike a file stamp, a witness has no device.
    for (const uint64_t value : {witness.inode, witness.size, witness.writeTime, witness.changeTime}) {
        hr = Put(&value, sizeof value);
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------------

namespace {

// Each reader is true only when all of the value's bytes were left; on too short a rest, Read
// moves nothing.
bool ReadU32(CStateFile& file, uint32_t& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

bool ReadI32(CStateFile& file, int32_t& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

bool ReadF32(CStateFile& file, float& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

// A file's stamp: device, inode, size, write time and, with `changeTime`, change time (u64 each).
bool ReadStamp(CStateFile& file, FileStamp& stamp, bool changeTime) {
    // `read` short-circuits: after the first failed field, no further bytes are read.
    bool read = true;
    for (uint64_t* value : {&stamp.device, &stamp.inode, &stamp.size, &stamp.writeTime}) {
        read = read && Succeeded(file.Read(value, sizeof *value));
    }
    return read && (!changeTime || Succeeded(file.Read(&stamp.changeTime, sizeof stamp.changeTime)));
}

// A pair's scan; `changeTimes`: the record carries each file's change time (kind 10). Without them
// (kind 9) the stamps know none.
bool ReadPairScan(CStateFile& file, PairScan& scan, bool changeTimes) {
    return ReadU32(file, scan.methods) && ReadF32(file, scan.content) && ReadF32(file, scan.precise) &&
           ReadStamp(file, scan.file1, changeTimes) && ReadStamp(file, scan.file2, changeTimes);
}

// The file of an analysis result, with its change time.
constexpr size_t kAnalysisStampSize = 5 * sizeof(uint64_t);

// Both scan kinds; Run uses it to remember where a scan record began.
bool IsPairScan(uint32_t kind) {
    return kind == static_cast<uint32_t>(StateRecordKind::PairScan) ||
           kind == static_cast<uint32_t>(StateRecordKind::PairScanTimes);
}

bool ReadPath(CStateFile& file, std::u16string& path) {
    return Succeeded(CStateLoader::ReadString(file, path));
}

} // namespace

CStateLoader::CStateLoader(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier)
    : CStateJob(file, participants, notifier) {}

CStateLoader::~CStateLoader() {
    // Joins the load thread so it cannot outlive the loader.
    Wait();
}

const char16_t* CStateLoader::GetText() const {
    return Translate(u"STATE_LOADING");
}

HResult CStateLoader::Start() {
    if (Failed(StartThread("kes-stateload", &CStateLoader::SCP_FUNC2))) {
        LogFailure("CStateLoader::Start", 296, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

int CStateLoader::SCP_FUNC2(CStateJob* job) {
    auto* loader = dynamic_cast<CStateLoader*>(job);
    if (loader == nullptr) {
        LogFailure("CStateLoader::SCP_FUNC2", 323, -1);
        return -1;
    }
    return loader->Run();
}

HResult CStateLoader::ReadString(CStateFile& file, std::u16string& text) {
    // The text is empty on every failing return.
    text.clear();
    uint32_t count = 0;
    if (Failed(file.Read(&count, sizeof count))) {
        return E_FAIL;
    }
    const uint64_t bytes = uint64_t{count} * sizeof(char16_t);
    // The count is checked against what is left before the string is sized, so a damaged count (up
    // to 4294967295 units, nearly 8 GiB) fails instead of allocating; the product cannot overflow
    // in 64 bits.
    if (file.Remaining() < bytes) {
        return E_FAIL;
    }
    text.resize(count);
    if (Failed(file.Read(text.data(), static_cast<size_t>(bytes)))) {
        text.clear();
        return E_FAIL;
    }
    return S_OK;
}

namespace {

// Reads the record of `kind` after its kind field: false when it is cut short (reading ends). `record`
// stays empty for what is not restored: a folder record (handed to the filter), an analysis block of
// another size, a value that is no kind.
// A pair's scan comes in a record of its own just before the pair; pendingScan carries it over to the
// next record only, so that a scan whose pair was lost never sticks to a later pair. A scan followed by
// anything but its pair lost that pair: damage.
bool ReadRecord(CStateFile& file, uint32_t kind, std::optional<RestoredRecord>& record,
                CRestoreFilter& filter, std::optional<PairScan>& pendingScan) {
    // The previous record's scan is taken out here, so it is offered to this record only, whatever
    // kind this is.
    const std::optional<PairScan> scanBefore = std::exchange(pendingScan, std::nullopt);
    // For scan, scan, pair, the first scan is noted as lone and the second goes to the pair.
    if (scanBefore && static_cast<StateRecordKind>(kind) != StateRecordKind::ComparePair) {
        filter.NoteLoneScan();
    }
    switch (static_cast<StateRecordKind>(kind)) {
    case StateRecordKind::ComparePath:
    case StateRecordKind::AnalyzePath: {
        const bool compare = static_cast<StateRecordKind>(kind) == StateRecordKind::ComparePath;
        // The group stays 0 for an AnalyzePath, whose record has none.
        StateWorkItem item{compare ? StateWorkKind::ComparePath : StateWorkKind::AnalyzePath, {}, 0, false};
        uint32_t recurse = 0;
        // The short-circuit order follows the saved field order: recurse, the group for
        // comparisons only, then the path.
        if (!ReadU32(file, recurse) || (compare && !ReadI32(file, item.group)) ||
            !ReadPath(file, item.path)) {
            return false;
        }
        item.recurse = recurse != 0;
        record = std::move(item);
        return true;
    }
    case StateRecordKind::CompareFile: {
        StateWorkItem item{StateWorkKind::CompareFile, {}, 0, false};
        if (!ReadI32(file, item.group) || !ReadPath(file, item.path)) {
            return false;
        }
        record = std::move(item);
        return true;
    }
    case StateRecordKind::AnalyzeFile: {
        StateWorkItem item{StateWorkKind::AnalyzeFile, {}, 0, false};
        if (!ReadPath(file, item.path)) {
            return false;
        }
        record = std::move(item);
        return true;
    }
    case StateRecordKind::CompareCache: {
        CompareMark mark;
        if (!ReadI32(file, mark.group) || !ReadPath(file, mark.path)) {
            return false;
        }
        record = std::move(mark);
        return true;
    }
    // A pair record without groups: group1 and group2 keep the values a default PairRecord has.
    case StateRecordKind::PairNoGroups: {
        PairRecord pair;
        if (!ReadPath(file, pair.path1) || !ReadPath(file, pair.path2) || !ReadF32(file, pair.tags) ||
            !ReadF32(file, pair.content) || !ReadF32(file, pair.precise)) {
            return false;
        }
        record = std::move(pair);
        return true;
    }
    case StateRecordKind::PairScan:
    case StateRecordKind::PairScanTimes:
        // The scan is parsed into pendingScan and the record itself yields nothing; reading ends
        // if the scan is cut short.
        return ReadPairScan(file, pendingScan.emplace(),
                            static_cast<StateRecordKind>(kind) == StateRecordKind::PairScanTimes);
    case StateRecordKind::ComparePair: {
        PairRecord pair;
        // The scan of a pair saved by an older program is not known.
        pair.scan = scanBefore.value_or(PairScan{});
        if (!ReadPath(file, pair.path1) || !ReadI32(file, pair.group1) || !ReadPath(file, pair.path2) ||
            !ReadI32(file, pair.group2) || !ReadF32(file, pair.tags) || !ReadF32(file, pair.content) ||
            !ReadF32(file, pair.precise)) {
            return false;
        }
        record = std::move(pair);
        return true;
    }
    case StateRecordKind::AnalyzeData:
    case StateRecordKind::AnalyzeStamped: {
        const bool stamped = static_cast<StateRecordKind>(kind) == StateRecordKind::AnalyzeStamped;
        StateAnalysisData result;
        uint32_t length = 0;
        if (!ReadPath(file, result.path) || !ReadU32(file, length)) {
            return false;
        }
        // A block of another size is skipped together with its stamp, if any, and counted by the
        // filter, and reading goes on; for length 300, stamped, 340 bytes are skipped.
        if (length != kAnalysisDataSize) {
            if (Failed(file.Skip(length + (stamped ? kAnalysisStampSize : 0)))) {
                return false;
            }
            filter.NoteOtherBlock();
            return true;
        }
        if (Failed(file.Read(result.block.data(), result.block.size())) ||
            (stamped && !ReadStamp(file, result.file, true))) {
            return false;
        }
        record = std::move(result);
        return true;
    }
    case StateRecordKind::FolderDevice: {
        std::u16string folder;
        uint64_t device = 0;
        // The device is read only to pass over it; the filter learns only the folder.
        if (!ReadPath(file, folder) || Failed(file.Read(&device, sizeof device))) {
            return false;
        }
        filter.NoteFolderDevice(folder);
        return true;
    }
    case StateRecordKind::FolderId:
    case StateRecordKind::FolderInDoubt: {
        std::u16string folder;
        FolderId id;
        if (!ReadPath(file, folder) || Failed(file.Read(&id.device, sizeof id.device)) ||
            Failed(file.Read(&id.inode, sizeof id.inode))) {
            return false;
        }
        // The last argument tells the filter whether the id is in doubt.
        filter.NoteFolderId(std::move(folder), id,
                            static_cast<StateRecordKind>(kind) == StateRecordKind::FolderInDoubt);
        return true;
    }
    case StateRecordKind::FolderWitness: {
        std::u16string folder;
        FolderWitness witness;
        bool read = ReadPath(file, folder) && ReadPath(file, witness.name);
        for (uint64_t* value : {&witness.inode, &witness.size, &witness.writeTime, &witness.changeTime}) {
            read = read && Succeeded(file.Read(value, sizeof *value));
        }
        // A witness cut short is not handed to the filter, and reading ends.
        if (read) {
            filter.NoteFolderWitness(std::move(folder), std::move(witness));
        }
        return read;
    }
    }
    filter.NoteNotRecord(sizeof kind); // not a record: only its four bytes are passed over
    return true;
}

} // namespace

void CStateLoader::Restore(const RestoredRecord& record, std::vector<StateWorkItem>& requests) {
    // Work items are collected and queued after the loop; marks, pairs and analysis results go
    // straight to their participant, and are dropped when that participant is absent.
    if (const auto* work = std::get_if<StateWorkItem>(&record)) {
        requests.push_back(*work);
    } else if (const auto* mark = std::get_if<CompareMark>(&record)) {
        if (m_participants.comparer != nullptr) {
            m_participants.comparer->MarkFile(mark->path, mark->group);
        }
    } else if (const auto* pair = std::get_if<PairRecord>(&record)) {
        if (m_participants.results != nullptr) {
            m_participants.results->AddPair(*pair);
        }
    } else if (const auto* result = std::get_if<StateAnalysisData>(&record)) {
        if (m_participants.analysis != nullptr) {
            m_participants.analysis->AddResult(*result);
        }
    }
}

void CStateLoader::ReadFolderIdsAhead(CRestoreFilter& filter) {
    CStateFile& file = m_file;
    // The position is kept as bytes left, which stays meaningful across the reset below.
    const uint64_t resumeAt = file.Remaining();
    // A separate filter without ignores reads the rest, so what it notes stays apart from the main
    // filter; only its folder ids are taken over.
    CRestoreFilter ahead(nullptr);
    // A scan state of its own, so the main loop's pending scan is untouched.
    std::optional<PairScan> scan;
    uint32_t kind = 0;
    // Reads to the end of the records or to the first record cut short; the records themselves are
    // discarded.
    while (!IsCancelled() && ReadU32(file, kind)) {
        std::optional<RestoredRecord> passed;
        if (!ReadRecord(file, kind, passed, ahead, scan)) {
            break;
        }
    }
    filter.TakeFolderIds(ahead);
    filter.EndOfRecords();
    // Back to where the read ahead began: the records count from the start.
    const uint64_t all = Succeeded(file.Reset(false)) ? file.Remaining() : 0;
    // With 10000 bytes of records and 4000 left when the read ahead began, the skip is 6000 bytes.
    if (all < resumeAt || Failed(file.Skip(static_cast<size_t>(all - resumeAt)))) {
        // The file was read once already: this cannot fail while it stays open.
        LogFailure("CStateLoader::ReadFolderIdsAhead", 1, E_UNEXPECTED);
    }
}

void CStateLoader::ReportDamage(const CRestoreFilter& filter, uint64_t cutBytes, bool unreadable) {
    // cutBytes is what was left when the cut record began, all of which is dropped.
    if (cutBytes > 0) {
        {
            CLogEntry log;
            log.Write("state.dat: a record cut short or out of bounds: its last " + std::to_string(cutBytes) +
                      " bytes dropped");
        }
        LogFailure("CStateLoader::Run", 290, E_FAIL);
    }
    if (cutBytes == 0 && !filter.FoundDamage() && !unreadable) {
        return;
    }
    // The file is kept aside before a save replaces it, and the user is told where.
    m_file.MarkDamaged();
    StateDamage damage;
    damage.unreadable = unreadable;
    damage.records = filter.DamagedRecords();
    damage.bytes = filter.NotRecordBytes() + cutBytes;
    // Marking comes first: KeepDamagedCopyNow makes a copy only of a file marked damaged.
    const std::string copy = m_file.KeepDamagedCopyNow();
    // With no copy, the user is pointed to state.dat itself, which stays in place.
    damage.inPlace = copy.empty();
    damage.copy = kes::Utf8ToUtf16(copy.empty() ? m_file.Path() : copy);
    if (m_damageReport != nullptr) {
        m_damageReport->Tell(std::move(damage));
    }
}

HResult CStateLoader::Run() {
    // A loader cancelled before it starts reads nothing but still signals done.
    if (IsCancelled()) {
        SignalDone();
        return E_KES_STOPPED;
    }
    CStateFile& file = m_file;
    std::vector<StateWorkItem> requests;
    CRestoreFilter filter(m_participants.ignores);
    // A file that cannot be opened was logged there and reads as no records.
    bool reading = Succeeded(file.Reset(false));
    // Only a file that opened can be unreadable.
    const bool unreadable = reading && file.OpenedUnreadable();
    uint64_t recordStart = 0;
    // Where the record just read began when it was a pair's scan, whose pair has to come next: a file cut
    // before or inside that pair lost the scan too.
    uint64_t scanStart = 0;
    std::optional<PairScan> pendingScan;
    while (reading && !IsCancelled()) {
        // Positions are bytes left, not offsets: a larger value lies earlier in the file.
        recordStart = file.Remaining();
        uint32_t kind = 0;
        if (!ReadU32(file, kind)) {
            // The end of the file, or a kind cut short.
            reading = recordStart == 0 && scanStart == 0;
            recordStart = std::max(recordStart, scanStart);
            break;
        }
        std::optional<RestoredRecord> record;
        reading = ReadRecord(file, kind, record, filter, pendingScan);
        if (!reading) {
            // Cut inside a record: the cut starts at a scan just before it, if any; with the scan
            // begun at 120 bytes left and the pair cut at 80, 120 bytes are dropped.
            recordStart = std::max(recordStart, scanStart);
            break;
        }
        // Kept only after a scan record, since its pair must come next.
        scanStart = IsPairScan(kind) ? recordStart : 0;
        // Records that yield nothing, or that the filter finds damaged, are not judged.
        if (!record || filter.IsDamaged(*record)) {
            continue;
        }
        CRestoreFilter::Verdict verdict = filter.Judge(*record);
        // Wait means the filter needs folder records from later in the file; after reading them
        // ahead, the same record is judged again.
        if (verdict == CRestoreFilter::Verdict::Wait) {
            ReadFolderIdsAhead(filter);
            verdict = filter.Judge(*record);
        }
        if (verdict == CRestoreFilter::Verdict::Keep) {
            Restore(*record, requests);
        }
    }
    // A damaged file is read as far as it makes sense; what could not be read is said in the log and to
    // the user, and the file is kept aside.
    filter.Log();
    if (m_doubts != nullptr) {
        m_doubts->Carry(filter.FoldersInDoubt());
    }
    // A cancel stops mid-file on purpose and counts as no cut; recordStart 0 means nothing was
    // left to drop.
    const bool cutShort = !reading && !IsCancelled() && recordStart > 0;
    ReportDamage(filter, cutShort ? recordStart : 0, unreadable);
    // What was read so far is queued again, also after a cancel.
    if (m_participants.workers != nullptr) {
        for (const StateWorkItem& item : requests) {
            m_participants.workers->QueueRequest(item);
        }
    }
    const HResult result = IsCancelled() ? E_KES_STOPPED : S_OK;
    SignalDone();
    return result;
}
