#pragma once

#include "engine/analysis/AnalysisIgnores.h"
#include "engine/dsp/FFT.h"
#include "engine/ports/AnalysisSink.h"
#include "engine/ports/EngineOwner.h"
#include "engine/ports/SaveProblems.h"
#include "platform/ResultCodes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CDecoders;

class CEngineCounters;

// One per worker thread, built with the thread's decoder set and confined to that thread.
struct AnalyzerContext {
    AnalyzerContext(const EngineOwner& jobOwner, const std::atomic<bool>& stopFlag, CDecoders& decoderSet)
        : owner(jobOwner), stop(stopFlag), decoders(decoderSet) {}
    AnalyzerContext(const AnalyzerContext&) = delete;
    AnalyzerContext& operator=(const AnalyzerContext&) = delete;

    bool IsStopping() const { return stop.load(std::memory_order_acquire); }

    // The analysis view and the status refresh are used; the rest of the record is not.
    EngineOwner owner;
    // The worker pool's stop state.
    const std::atomic<bool>& stop;
    CDecoders& decoders;
    // Set up to 4096 points at the context's first analysis.
    CFFT transform;
};

// Measures the technical quality of one file per call on a worker thread and hands the record to the
// analysis view. Process and InnerProcess run on any number of workers at once, each with its own context.
// Owns the analysis ignore set; the scan counters it changes belong to the engine.
class CAnalyzer {
public:
    explicit CAnalyzer(CEngineCounters& counters) : m_counters(counters) {}
    CAnalyzer(const CAnalyzer&) = delete;
    CAnalyzer& operator=(const CAnalyzer&) = delete;

    static constexpr uint32_t kMaxFileSize = 0x40000000; // files above 1 GiB are not analysed
    static constexpr int32_t kTransformLength = 4096;

    // The analyse-a-file job: InnerProcess plus the scan's counters and the frame's status refresh. Never
    // returns 0x8004000A, so a file job that has started is not handed to the state saver.
    HResult Process(AnalyzerContext& context, const std::u16string& path);
    // Analyses one file: 0, or a failure code (an ignored file and a file that no decoder opens fail
    // with 0x80004005 and no log entry).
    HResult InnerProcess(AnalyzerContext& context, const std::u16string& path);

    // The analysis ignore set. AddIgnore: interface thread; Load and Save: exclusive.
    HResult AddIgnore(std::u16string_view path);
    // "ignores2.list" in the data folder; 0 or 0x80004005.
    HResult LoadIgnores();
    HResult SaveIgnores();
    CAnalysisIgnores& Ignores() { return m_ignores; }
    // Where a failed write of "ignores2.list" is told (null: nowhere).
    void ReportSavesTo(CSaveProblems* saves) { m_saves = saves; }

    // The bit rate to record: the reported one, unless the estimate from size and whole seconds differs
    // from it by more than a tenth or it is 0.
    static uint32_t ChooseBitRate(uint32_t reported, uint32_t fileSize, uint32_t durationMs);

private:
    CAnalysisIgnores m_ignores;
    CEngineCounters& m_counters;
    CSaveProblems* m_saves = nullptr;
};
