#pragma once

#include "engine/analysis/AnalysisIgnores.h"
#include "engine/dsp/FFT.h"
#include "engine/ports/AnalysisSink.h"
#include "engine/ports/StatusRefresh.h"
#include "platform/ResultCodes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CDecoders;

// What every analysis shares with the main frame and the worker pool. Owned above the engine and kept
// alive until every worker has ended; a null member is simply not used.
struct AnalyzerShared {
    IAnalysisSink* view = nullptr;                 // the analysis view
    IMessagePoster* poster = nullptr;              // reaches the main frame
    PostTarget frame = kNoPostTarget;              // the main frame
    std::atomic<int32_t>* statusPending = nullptr; // the frame's status-pending flag
    std::atomic<int32_t>* queuedFiles = nullptr;   // the engine's queued-files counter
    std::atomic<int32_t>* doneFiles = nullptr;     // the engine's done-files counter
    const std::atomic<bool>* stopping = nullptr;   // the worker pool's stop state
};

// One per worker thread, built with the thread's decoder set and confined to that thread.
struct AnalyzerContext {
    AnalyzerContext(const AnalyzerShared& sharedState, CDecoders& decoderSet)
        : shared(sharedState), decoders(decoderSet) {}
    AnalyzerContext(const AnalyzerContext&) = delete;
    AnalyzerContext& operator=(const AnalyzerContext&) = delete;

    const AnalyzerShared& shared;
    CDecoders& decoders;
    // Set up to 4096 points at the context's first analysis.
    CFFT transform;
};

// Measures the technical quality of one file per call on a worker thread and hands the record to the
// analysis view. Process and InnerProcess run on any number of workers at once, each with its own context.
class CAnalyzer {
public:
    static constexpr uint32_t kMaxFileSize = 0x40000000; // files above 1 GiB are not analysed
    static constexpr int32_t kTransformLength = 4096;

    // The analyse-a-file job: InnerProcess plus the scan's counters and the frame's status refresh. Never
    // returns 0x8004000A, so a file job that has started is not handed to the state saver.
    static HResult Process(AnalyzerContext& context, const std::u16string& path);
    // Analyses one file: 0, or a failure code (an ignored file and a file that no decoder opens fail
    // with 0x80004005 and no log entry).
    static HResult InnerProcess(AnalyzerContext& context, const std::u16string& path);

    // The analysis ignore set, process-wide. AddIgnore: interface thread; Load and Save: exclusive.
    static HResult AddIgnore(std::u16string_view path);
    // "ignores2.list" in the data folder; 0 or 0x80004005.
    static HResult LoadIgnores();
    static HResult SaveIgnores();
    static CAnalysisIgnores& Ignores();

    // The bit rate to record: the reported one, unless the estimate from size and whole seconds differs
    // from it by more than a tenth or it is 0.
    static uint32_t ChooseBitRate(uint32_t reported, uint32_t fileSize, uint32_t durationMs);
};
