#include "engine/state/StateJob.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "engine/state/StateFile.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <bit>
#include <cassert>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Strings and numbers go to the file as they lie in memory.
static_assert(std::endian::native == std::endian::little, "state.dat is little-endian");
static_assert(sizeof(char16_t) == 2 && sizeof(float) == 4);

CStateJob::CStateJob(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier)
    : m_file(file), m_participants(participants), m_notifier(notifier) {}

CStateJob::~CStateJob() {
    // The derived destructor has joined: the thread must not outlive the object it runs.
    assert(!m_thread.IsStarted());
}

PostTarget CStateJob::SetWaitingWindow(PostTarget window) {
    return m_window.exchange(window);
}

void CStateJob::Wait() {
    if (m_thread.IsStarted()) {
        m_thread.Join();
    }
}

HResult CStateJob::StartThread(const char* name, int (*entry)(CStateJob*)) {
    kes::ThreadOptions options;
    options.name = name;
    return m_thread.Start(options, [this, entry] { m_result.store(entry(this)); });
}

void CStateJob::SignalDone() {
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
    Wait();
    Finish();
}

const char16_t* CStateSaver::GetText() const {
    return Translate(u"STATE_SAVING");
}

void CStateSaver::RequestCancel() {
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
    auto* saver = dynamic_cast<CStateSaver*>(job);
    if (saver == nullptr) {
        LogFailure("CStateSaver::SCP_FUNC1", 239, -1);
        return -1;
    }
    return saver->Run();
}

HResult CStateSaver::Run() {
    CStateFile& file = m_file;
    if (Failed(file.Reset(true))) {
        m_writeFailed.store(true);
    }
    SaveWork();
    HResult result = IsCancelled() ? E_KES_STOPPED : S_OK;
    if (m_writeFailed.load()) {
        LogFailure("CStateSaver::Run", 268, E_FAIL);
        result = E_FAIL;
    }
    Finish();
    // Closing commits the new file now rather than at exit. Records wait in the file's buffer until then,
    // so a full disk often shows only here: the save has failed, and the previous file stays.
    if (Failed(file.Close()) && Succeeded(result)) {
        result = E_FAIL;
    }
    if (m_saves != nullptr && result == E_FAIL) {
        m_saves->Failed(SavedFile::State, file.LastError());
    } else if (m_saves != nullptr && result == S_OK) {
        m_saves->Succeeded(SavedFile::State);
    }
    SignalDone();
    return result;
}

void CStateSaver::SaveWork() {
    const auto going = [this] { return !IsCancelled() && !m_writeFailed.load(); };
    IStateWorkers* workers = m_participants.workers;
    IStateComparer* comparer = m_participants.comparer;
    int32_t stampedUpTo = std::numeric_limits<int32_t>::max();
    if (workers != nullptr && m_poolRuns) {
        // Read before the pool is looked at: a file stamped later is still queued or held then, or
        // belongs to a folder that is.
        if (comparer != nullptr) {
            stampedUpTo = comparer->LastStamp();
        }
        if (going()) {
            workers->SaveUnfinished(*this);
        }
    } else if (workers != nullptr) {
        // Without a file to write, the pool still has to stop; its items are dropped.
        workers->Stop(m_writeFailed.load() ? nullptr : this);
    }
    if (going() && m_participants.results != nullptr) {
        m_participants.results->SaveState(*this);
    }
    if (going() && m_participants.analysis != nullptr) {
        m_participants.analysis->SaveState(*this);
    }
    if (going() && comparer != nullptr) {
        comparer->SaveState(*this, stampedUpTo);
    }
}

void CStateSaver::Finish() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (IsCancelled()) {
        m_file.Reset(true);
    }
}

HResult CStateSaver::BeginRecord(std::unique_lock<std::mutex>& lock) {
    lock = std::unique_lock<std::mutex>(m_recordLock);
    if (IsCancelled()) {
        return E_KES_STOPPED;
    }
    return m_writeFailed.load() ? E_FAIL : S_OK;
}

HResult CStateSaver::Put(const void* bytes, size_t size) {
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
    PutU32(static_cast<uint32_t>(text.size()));
    return Put(text.data(), text.size() * sizeof(char16_t));
}

HResult CStateSaver::AddComparePath(std::u16string_view path, int32_t group, bool recurse) {
    if (path.empty()) {
        LogFailure("CStateSaver::AddComparePath", 70, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::unique_lock<std::mutex> lock;
    if (const HResult hr = BeginRecord(lock); hr != S_OK) {
        return hr;
    }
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
    if (m_poolRuns) {
        m_unfinishedFiles.emplace(path);
    }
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
    if (m_unfinishedFiles.find(path) != m_unfinishedFiles.end()) {
        return S_OK;
    }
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
    PutU32(static_cast<uint32_t>(StateRecordKind::AnalyzeData));
    PutString(result.path);
    PutU32(static_cast<uint32_t>(kAnalysisDataSize));
    return Put(result.block.data(), result.block.size());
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
    if (pair.scan.methods != 0) {
        const PairScan& scan = pair.scan;
        PutU32(static_cast<uint32_t>(StateRecordKind::PairScan));
        PutU32(scan.methods);
        Put(&scan.content, sizeof scan.content);
        Put(&scan.precise, sizeof scan.precise);
        for (const FileStamp& stamp : {scan.file1, scan.file2}) {
            for (const uint64_t value : {stamp.device, stamp.inode, stamp.size, stamp.writeTime}) {
                Put(&value, sizeof value);
            }
        }
    }
    PutU32(static_cast<uint32_t>(StateRecordKind::ComparePair));
    PutString(pair.path1);
    PutU32(static_cast<uint32_t>(pair.group1));
    PutString(pair.path2);
    PutU32(static_cast<uint32_t>(pair.group2));
    Put(&pair.tags, sizeof pair.tags);
    Put(&pair.content, sizeof pair.content);
    return Put(&pair.precise, sizeof pair.precise);
}

// ---------------------------------------------------------------------------------------------------

namespace {

bool ReadU32(CStateFile& file, uint32_t& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

bool ReadI32(CStateFile& file, int32_t& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

bool ReadF32(CStateFile& file, float& value) {
    return Succeeded(file.Read(&value, sizeof value));
}

bool ReadPairScan(CStateFile& file, PairScan& scan) {
    bool read = ReadU32(file, scan.methods) && ReadF32(file, scan.content) && ReadF32(file, scan.precise);
    for (FileStamp* stamp : {&scan.file1, &scan.file2}) {
        for (uint64_t* value : {&stamp->device, &stamp->inode, &stamp->size, &stamp->writeTime}) {
            read = read && Succeeded(file.Read(value, sizeof *value));
        }
    }
    return read;
}

bool ReadPath(CStateFile& file, std::u16string& path) {
    return Succeeded(CStateLoader::ReadString(file, path));
}

} // namespace

CStateLoader::CStateLoader(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier)
    : CStateJob(file, participants, notifier) {}

CStateLoader::~CStateLoader() {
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
    text.clear();
    uint32_t count = 0;
    if (Failed(file.Read(&count, sizeof count))) {
        return E_FAIL;
    }
    const uint64_t bytes = uint64_t{count} * sizeof(char16_t);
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

// What a load passed over, said in the log at its end.
struct LoadDrops {
    uint64_t notRecords = 0;
    uint64_t emptyPaths = 0;
    uint64_t otherBlocks = 0;
    uint64_t goneFiles = 0;

    void Log(uint64_t count, const char* what) const {
        if (count > 0) {
            CLogEntry log;
            log.Write("state.dat: " + std::to_string(count) + what);
        }
    }
};

// The records a load keeps: a path, of a file that was not deleted since (each file looked up once).
class RecordFilter {
public:
    explicit RecordFilter(LoadDrops& drops) : m_drops(drops) {}

    bool Keep(const std::u16string& path) {
        if (path.empty()) {
            ++m_drops.emptyPaths;
            return false;
        }
        const auto [known, added] = m_gone.try_emplace(path, false);
        if (added) {
            known->second = kes::IsGoneFromItsFolder(kes::Utf16ToUtf8(path));
        }
        if (known->second) {
            ++m_drops.goneFiles;
            return false;
        }
        return true;
    }
    bool KeepFolder(const std::u16string& path) {
        if (path.empty()) {
            ++m_drops.emptyPaths;
        }
        return !path.empty();
    }

private:
    LoadDrops& m_drops;
    std::unordered_map<std::u16string, bool> m_gone;
};

} // namespace

HResult CStateLoader::Run() {
    if (IsCancelled()) {
        SignalDone();
        return E_KES_STOPPED;
    }
    CStateFile& file = m_file;
    std::vector<StateWorkItem> requests;
    LoadDrops drops;
    RecordFilter filter(drops);
    // A file that cannot be opened was logged there and reads as no records.
    bool reading = Succeeded(file.Reset(false));
    uint64_t recordStart = 0;
    PairScan nextPairScan;
    while (reading && !IsCancelled()) {
        recordStart = file.Remaining();
        uint32_t kind = 0;
        if (!ReadU32(file, kind)) {
            // The end of the file, or a kind cut short.
            reading = recordStart == 0;
            break;
        }
        switch (static_cast<StateRecordKind>(kind)) {
        case StateRecordKind::ComparePath: {
            StateWorkItem item{StateWorkKind::ComparePath, {}, 0, false};
            uint32_t recurse = 0;
            reading = ReadU32(file, recurse) && ReadI32(file, item.group) && ReadPath(file, item.path);
            item.recurse = recurse != 0;
            if (reading && filter.KeepFolder(item.path)) {
                requests.push_back(std::move(item));
            }
            break;
        }
        case StateRecordKind::CompareFile: {
            StateWorkItem item{StateWorkKind::CompareFile, {}, 0, false};
            reading = ReadI32(file, item.group) && ReadPath(file, item.path);
            if (reading && filter.Keep(item.path)) {
                requests.push_back(std::move(item));
            }
            break;
        }
        case StateRecordKind::CompareCache: {
            int32_t group = 0;
            std::u16string path;
            reading = ReadI32(file, group) && ReadPath(file, path);
            if (reading && filter.Keep(path) && m_participants.comparer != nullptr) {
                m_participants.comparer->MarkFile(path, group);
            }
            break;
        }
        case StateRecordKind::PairNoGroups: {
            PairRecord pair;
            reading = ReadPath(file, pair.path1) && ReadPath(file, pair.path2) && ReadF32(file, pair.tags) &&
                      ReadF32(file, pair.content) && ReadF32(file, pair.precise);
            if (reading && filter.Keep(pair.path1) && filter.Keep(pair.path2) &&
                m_participants.results != nullptr) {
                m_participants.results->AddPair(pair);
            }
            break;
        }
        case StateRecordKind::AnalyzePath: {
            StateWorkItem item{StateWorkKind::AnalyzePath, {}, 0, false};
            uint32_t recurse = 0;
            reading = ReadU32(file, recurse) && ReadPath(file, item.path);
            item.recurse = recurse != 0;
            if (reading && filter.KeepFolder(item.path)) {
                requests.push_back(std::move(item));
            }
            break;
        }
        case StateRecordKind::AnalyzeFile: {
            StateWorkItem item{StateWorkKind::AnalyzeFile, {}, 0, false};
            reading = ReadPath(file, item.path);
            if (reading && filter.Keep(item.path)) {
                requests.push_back(std::move(item));
            }
            break;
        }
        case StateRecordKind::AnalyzeData: {
            StateAnalysisData result;
            uint32_t length = 0;
            reading = ReadPath(file, result.path) && ReadU32(file, length);
            if (!reading) {
                break;
            }
            if (length != kAnalysisDataSize) {
                reading = Succeeded(file.Skip(length));
                drops.otherBlocks += reading ? 1 : 0;
                break;
            }
            reading = Succeeded(file.Read(result.block.data(), result.block.size()));
            if (reading && filter.Keep(result.path) && m_participants.analysis != nullptr) {
                m_participants.analysis->AddResult(result);
            }
            break;
        }
        case StateRecordKind::PairScan: {
            PairScan scan;
            reading = ReadPairScan(file, scan);
            nextPairScan = scan;
            break;
        }
        case StateRecordKind::ComparePair: {
            PairRecord pair;
            // The scan of a pair saved by an older program is not known.
            pair.scan = std::exchange(nextPairScan, PairScan{});
            reading = ReadPath(file, pair.path1) && ReadI32(file, pair.group1) &&
                      ReadPath(file, pair.path2) && ReadI32(file, pair.group2) && ReadF32(file, pair.tags) &&
                      ReadF32(file, pair.content) && ReadF32(file, pair.precise);
            if (reading && filter.Keep(pair.path1) && filter.Keep(pair.path2) &&
                m_participants.results != nullptr) {
                m_participants.results->AddPair(pair);
            }
            break;
        }
        default:
            drops.notRecords += sizeof kind; // not a record: only its four bytes are passed over
            break;
        }
    }
    // A damaged file is read as far as it makes sense; what could not be read is said in the log, and the
    // file is kept aside before a save replaces it.
    drops.Log(drops.notRecords, " bytes that are no record passed over");
    drops.Log(drops.emptyPaths, " records with an empty path dropped");
    drops.Log(drops.otherBlocks, " analysis results whose block is not 112 bytes dropped");
    drops.Log(drops.goneFiles, " records of files no longer in their folders dropped");
    const bool cutShort = !reading && !IsCancelled() && recordStart > 0;
    if (cutShort) {
        {
            CLogEntry log;
            log.Write("state.dat: a record cut short or out of bounds: its last " +
                      std::to_string(recordStart) + " bytes dropped");
        }
        LogFailure("CStateLoader::Run", 290, E_FAIL);
    }
    if (cutShort || drops.notRecords > 0 || drops.emptyPaths > 0 || drops.otherBlocks > 0) {
        file.MarkDamaged();
    }
    // Also after a cancel: what was read so far is queued again.
    if (m_participants.workers != nullptr) {
        for (const StateWorkItem& item : requests) {
            m_participants.workers->QueueRequest(item);
        }
    }
    const HResult result = IsCancelled() ? E_KES_STOPPED : S_OK;
    SignalDone();
    return result;
}
