/*
 * Sorts the analysis records chosen for removal by how their files look now, then carries out the
 * plan. Each file is probed once while planning and again, inside CRemovalAct, right before it
 * goes. Files that changed or were only remounted are reported but not acted on.
 */
#include "ui/core/analysis/AnalysisRemoval.h"

#include "ui/core/results/ResultsCommands.h"

bool IsAsAnalysed(const FileOnDisk& file, const FileStamp& stamp) {
    return !stamp.KnowsFile() || IsAsScanned(file, stamp);
}

AnalysisRemovalPlan PlanAnalysisRemoval(const std::vector<AnalysisResult>& records, const IFileProbe& probe) {
    AnalysisRemovalPlan plan;
    plan.going.reserve(records.size());
    for (const AnalysisResult& record : records) {
        const std::optional<FileOnDisk> file = probe.Look(record.path);
        // A missing file is planned with no FileOnDisk. A file whose stamp knows nothing is
        // planned as well, and is also listed as unchecked.
        if (!file || IsAsAnalysed(*file, record.file)) {
            plan.going.push_back({record.path, file});
            if (file && !record.file.KnowsFile()) {
                plan.unchecked.push_back(record.path);
            }
        } else if (OnlyPlaceChanged(*file, record.file)) {
            plan.remounted.push_back(record.path);
        } else {
            plan.changed.push_back(record.path);
        }
    }
    return plan;
}

std::u16string UncheckedAnalysisWarning(const AnalysisRemovalPlan& plan) {
    return AboutFiles(u"ANALYSIS_UNCHECKED_ONE", u"ANALYSIS_UNCHECKED_MANY", plan.unchecked);
}

RemovalDone ActOnAnalysisRemoval(const AnalysisRemovalPlan& plan, const IFileProbe& probe,
                                 const ActOnFile& act) {
    RemovalDone done;
    CRemovalAct(probe).Run(plan.going, {}, act, done);
    // This is added after the run, so the report also holds what planning had already left alone.
    done.TakeLeftAlone(plan.changed, plan.remounted);
    return done;
}
