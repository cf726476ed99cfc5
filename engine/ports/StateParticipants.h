#pragma once

#include "engine/ports/StateRecords.h"
#include "engine/ports/StateSaving.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string_view>

class CStateSaver;

// What the state saver and loader need from the worker pool, the comparer's file table and the two
// result views. Each is implemented by its owner (or an adapter over it); a null participant is left
// out of the save and the load. None of these calls takes ownership of the saver or of a record.

// The worker pool.
class IStateWorkers {
public:
    virtual ~IStateWorkers() = default;

    // Stops the pool and joins every worker thread. With a saver, every queued compare or analysis item
    // and every such job that ends because of the stop is handed to the saver on the worker thread that
    // holds it: kind 0 to AddComparePath(path, group, recurse), 1 to AddCompareFile(path, group), 4 to
    // AddAnalyzePath(path, recurse), 5 to AddAnalyzeFile(path); peer-search items are dropped. Their
    // results are not checked (a cancelled or failed save makes them return at once). Returns when every
    // worker thread has ended; the saver is not used afterwards. Called on the saver's thread.
    virtual void Stop(CStateSaver* saver) = 0;
    // The user does not want to wait: a Stop under way gives up on hung decoder calls now. Any thread.
    virtual void HurryStop() {}
    // Hands every compare or analysis item queued or held by a worker at this moment to the saver, as
    // Stop does, while the pool runs on. Called on the saver's thread.
    virtual void SaveUnfinished(CStateSaver& saver) = 0;

    // Queues a restored work request. True when the pool accepted it; false drops it. Loader's thread.
    virtual bool QueueRequest(const StateWorkItem& item) = 0;
};

// The comparer's file table.
class IStateComparer {
public:
    virtual ~IStateComparer() = default;

    // Hands every file that the interrupted compare scan had already compared, up to the stamp
    // `stampedUpTo`, to CStateSaver::AddCompareCache, stopping at the first nonzero result. Returns S_OK.
    // Saver's thread; may hold the table lock while calling the saver.
    virtual HResult SaveState(CStateSaver& saver, int32_t stampedUpTo) = 0;
    // The last stamp given in this compare scan; files stamped later have higher ones.
    virtual int32_t LastStamp() = 0;

    // Marks a file as compared in this scan. S_OK, or 0x80040001 when the path is not in the table
    // (the loader ignores it). Loader's thread.
    virtual HResult MarkFile(std::u16string_view path, int32_t group) = 0;
};

// The results view.
class IStateResults {
public:
    virtual ~IStateResults() = default;

    // Hands every pair, shown and still queued, to AddComparePair, stopping at the first nonzero result.
    // Returns S_OK. Saver's thread, while the interface thread waits in the wait dialog or goes on (a
    // save in the background at the end of a scan).
    virtual HResult SaveState(IStateRecordSink& saver) = 0;

    // Queues a restored pair for the interface thread. Returns S_OK. Loader's thread.
    virtual HResult AddPair(const PairRecord& pair) = 0;
};

// The analysis view.
class IStateAnalysis {
public:
    virtual ~IStateAnalysis() = default;

    // Hands every result, stored and still queued, to AddAnalyzeData, stopping at the first negative
    // result. Returns S_OK. Saver's thread.
    virtual HResult SaveState(IStateRecordSink& saver) = 0;

    // Queues a restored result for the interface thread. Returns S_OK. Loader's thread.
    virtual HResult AddResult(const StateAnalysisData& result) = 0;
};

// The ignore lists, which are written at once when the user ignores something while the state is saved
// later: a restore leaves out what they hold, whichever of the two reached the disk last.
class IStateIgnores {
public:
    virtual ~IStateIgnores() = default;

    // The pair is on the ignore list, in either order. Loader's thread.
    virtual bool IsIgnoredPair(std::u16string_view path1, std::u16string_view path2) = 0;
    // The file is on the analysis ignore list. Loader's thread.
    virtual bool IsIgnoredAnalysis(std::u16string_view path) = 0;
};

// The participants of one save or load; any may be null.
struct StateParticipants {
    IStateWorkers* workers = nullptr;
    IStateComparer* comparer = nullptr;
    IStateResults* results = nullptr;
    IStateAnalysis* analysis = nullptr;
    IStateIgnores* ignores = nullptr;
};
