#pragma once

#include "engine/ports/SaveProblems.h"
#include "engine/ports/StateDamage.h"
#include "engine/ports/StateParticipants.h"
#include "engine/ports/StateRecords.h"
#include "engine/ports/StateSaving.h"
#include "engine/state/FolderProof.h"
#include "engine/state/RestoreFilter.h"
#include "platform/AppMessages.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "platform/Thread.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CStateFile;

// A save or load of the working state on a thread of its own while the wait dialog shows GetText (the
// handshake with the waiting window is IStateJob's).
//
// Built and destroyed by the interface thread; the destructor waits for the job's thread.
class CStateJob : public IStateJob {
public:
    CStateJob(const CStateJob&) = delete;
    CStateJob& operator=(const CStateJob&) = delete;
    ~CStateJob() override;

    PostTarget SetWaitingWindow(PostTarget window) override;
    bool IsDone() const override { return m_done.load(); }
    // Asks the job to stop between records. Any thread.
    void Cancel() { m_cancel.store(true); }
    bool IsCancelled() const { return m_cancel.load(); }
    void RequestCancel() override { Cancel(); }
    // At once when the thread never started.
    void Wait() override;
    HResult GetResult() const override { return m_result.load(); }

protected:
    // `file` is the engine's "state.dat" and must outlive the job.
    CStateJob(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier);

    // Starts `entry` on the job's thread; E_FAIL when the thread cannot be started or already was.
    HResult StartThread(const char* name, int (*entry)(CStateJob*));
    // Sets the done flag, then posts WM_JOBDONE to the waiting window when there is one.
    void SignalDone();

    CStateFile& m_file;
    const StateParticipants m_participants;

private:
    IMessagePoster* const m_notifier;
    std::atomic<PostTarget> m_window{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<HResult> m_result{S_OK};
    kes::CThread m_thread;
};

// Writes the working state at shutdown: Start runs Run on the saver's thread. A save while the pool runs
// on (WhilePoolRuns) writes the pool's unfinished work as it stands instead of stopping it, before the
// results: a file still queued or held then may finish while the rest is read, so it is written as
// unfinished work and not as compared, and is compared again after a restore (the views refuse a pair
// or result they already hold). Last come the folders that the records name, each with its device and
// inode, for those in which one of the files is there now (FolderProof.h).
//
// Record writers may be called from any thread while the saver runs (worker threads during the pool's
// Stop, the views and the comparer from the saver's thread). The saver's lock is held for a whole record
// and taken after any lock of the caller and before the state file's lock, so records never interleave
// and a cancel takes effect between records. Each writer returns:
//   S_OK;
//   E_INVALIDARG for an empty path (with a failure entry);
//   E_KES_STOPPED (0x8004000A) once the save is cancelled;
//   E_FAIL once a write of the state file has failed (a full disk): the save ends there, and the
//   previous "state.dat" stays. Callers stop walking at the first nonzero result.
class CStateSaver final : public CStateJob, public IStateRecordSink {
public:
    CStateSaver(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier);
    // Waits for the thread, then runs Finish (a cancel that came late still drops the records).
    ~CStateSaver() override;

    const char16_t* GetText() const override;
    void RequestCancel() override;

    // S_OK, or E_FAIL with a failure entry when the thread cannot start; the caller then stops the worker
    // pool itself.
    HResult Start();
    // The thread's entry: a null job is logged and gives -1.
    static int SCP_FUNC1(CStateJob* job);

    HResult AddComparePath(std::u16string_view path, int32_t group, bool recurse);
    HResult AddCompareFile(std::u16string_view path, int32_t group);
    HResult AddCompareCache(std::u16string_view path, int32_t group);
    HResult AddAnalyzePath(std::u16string_view path, bool recurse);
    HResult AddAnalyzeFile(std::u16string_view path);
    HResult AddAnalyzeData(const StateAnalysisData& result) override;
    HResult AddComparePair(const PairRecord& pair) override;
    // The folder at `folder` while files that the records before name in it are there.
    HResult AddFolderId(std::u16string_view folder, const FolderId& id);
    // A folder whose proof is carried over from an earlier save (its witnesses follow).
    HResult AddFolderInDoubt(std::u16string_view folder, const FolderId& id);
    // A file of those in `folder`, as it is now; after the folder's AddFolderId or AddFolderInDoubt.
    HResult AddFolderWitness(std::u16string_view folder, const FolderWitness& witness);

    // When the save was cancelled, drops every record written: the file keeps only its header.
    void Finish();
    // Where the end of the save tells whether "state.dat" was written (null: nowhere). Before Start.
    void ReportTo(CSaveProblems* saves) { m_saves = saves; }
    // The pool is not stopped but looked at. Before Start.
    void WhilePoolRuns() { m_poolRuns = true; }
    // The folders the load of this run kept missing files of in doubt: their recorded proof is written
    // again instead of one made now (FolderProof.h). Before Start.
    void CarryDoubtsFrom(const CFolderDoubts* doubts) { m_doubts = doubts; }

    // The save itself (the saver's thread; tests may call it directly).
    HResult Run();

private:
    // Takes the lock and checks cancel and earlier failures; the writes follow under the lock.
    HResult BeginRecord(std::unique_lock<std::mutex>& lock);
    HResult Put(const void* bytes, size_t size);
    HResult PutU32(uint32_t value) { return Put(&value, sizeof value); }
    HResult PutString(std::u16string_view text);
    // Device, inode, size, write time and change time, u64 each.
    HResult PutStamp(const FileStamp& stamp);
    // A folder's FolderId or FolderInDoubt record; `writer` names the failure entry of an empty folder.
    HResult AddFolderRecord(StateRecordKind kind, const char* writer, std::u16string_view folder,
                            const FolderId& id);

    // The pool's unfinished work, then the files the scan compared without it.
    void SaveWork();
    // After every record that names a file: each folder whose files are there now, with some of them.
    void SaveFolderIds();

    std::mutex m_recordLock;
    std::atomic<bool> m_writeFailed{false};
    CSaveProblems* m_saves = nullptr;
    bool m_poolRuns = false;
    // While the pool runs: the files written as unfinished work, which are not written as compared.
    std::set<std::u16string, std::less<>> m_unfinishedFiles;
    // The folders of the files written.
    CSavedFolders m_folders;
    const CFolderDoubts* m_doubts = nullptr;
};

// Restores the working state at start-up: Start runs Run on the loader's thread. What the ignore lists
// hold, damaged records and the files deleted from the folders the scan saw are left out
// (RestoreFilter.h). Damage found is logged, the file is copied aside (StateFile.h) and the report goes
// where ReportTo says.
class CStateLoader final : public CStateJob {
public:
    CStateLoader(CStateFile& file, const StateParticipants& participants, IMessagePoster* notifier);
    ~CStateLoader() override;

    const char16_t* GetText() const override;

    // S_OK, or E_FAIL with a failure entry when the thread cannot start.
    HResult Start();
    // The thread's entry: a null job is logged and gives -1.
    static int SCP_FUNC2(CStateJob* job);

    // One string field. S_OK; E_FAIL when the count or its units are not all in the file (nothing is
    // reserved for a count that the file cannot hold).
    static HResult ReadString(CStateFile& file, std::u16string& text);

    // Where the end of the load tells what it found damaged (null: nowhere). Before Start.
    void ReportTo(CStateDamageReport* report) { m_damageReport = report; }
    // Where the end of the load leaves the proofs of the folders whose missing files it kept in doubt,
    // for the saves of this run (null: nowhere). Before Start.
    void KeepDoubtsIn(CFolderDoubts* doubts) { m_doubts = doubts; }

    // The load itself (the loader's thread; tests may call it directly).
    HResult Run();

private:
    // A missing file's folder is recorded at the end of the file: the rest is read once ahead for the
    // folder records alone, and reading goes on where it was, so no record is held meanwhile.
    void ReadFolderIdsAhead(CRestoreFilter& filter);
    // Logs and reports what was lost, and keeps the damaged file aside.
    void ReportDamage(const CRestoreFilter& filter, uint64_t cutBytes, bool unreadable);

    // Hands a record to its participant; work requests are collected, to be queued after the rest.
    void Restore(const RestoredRecord& record, std::vector<StateWorkItem>& requests);

    CStateDamageReport* m_damageReport = nullptr;
    CFolderDoubts* m_doubts = nullptr;
};
