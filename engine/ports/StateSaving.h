#pragma once

#include "engine/ports/StateRecords.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"

// The working state ("state.dat") as the layers above the engine see its save and load: the views hand
// their records to a sink, and the frame watches a job that runs on a thread of its own.

// Where a view writes its part of a save. Any thread; records never interleave. Each call returns S_OK,
// or another value once the save was cancelled or has failed: the caller stops walking then.
class IStateRecordSink {
public:
    virtual ~IStateRecordSink() = default;

    virtual HResult AddComparePair(const PairRecord& pair) = 0;
    virtual HResult AddAnalyzeData(const StateAnalysisData& result) = 0;
};

// A save or load under way, for the wait dialog.
//
// Handshake with the waiting window (both sides sequentially consistent, so WM_JOBDONE is never lost):
// the job sets the done flag and then reads the waiting window, posting WM_JOBDONE when one is set; the
// dialog sets its window with SetWaitingWindow and then reads IsDone, closing at once when it is set.
// Destroying the job waits for its thread.
class IStateJob {
public:
    virtual ~IStateJob() = default;

    // The text for the wait dialog, in the current language.
    virtual const char16_t* GetText() const = 0;
    // Sets the window that wants WM_JOBDONE (0 for none); returns the previous one. Any thread.
    virtual PostTarget SetWaitingWindow(PostTarget window) = 0;
    // The job's thread has finished its work. Any thread.
    virtual bool IsDone() const = 0;
    // The wait dialog's Cancel: a load stops between records; a save never drops the state, it only
    // stops waiting for hung decoders. Any thread.
    virtual void RequestCancel() = 0;
    // Waits for the job's thread to end. Not on the job's thread.
    virtual void Wait() = 0;
    // The result of the finished run (S_OK before).
    virtual HResult GetResult() const = 0;
};
