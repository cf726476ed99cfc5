#pragma once

#include "engine/ports/AnalysisResult.h"
#include "ui/core/results/RemovalAct.h"

#include <string>
#include <vector>

// A removal from the analysis tab, looked at before the user is asked: the files that are no longer what
// the analysis saw are left alone, the rest planned as the disk shows them now.
struct AnalysisRemovalPlan {
    // Changed since the analysis (replaced, rewritten).
    std::vector<std::u16string> changed;
    // Only their place on the drive changed (a drive mounted again).
    std::vector<std::u16string> remounted;
    std::vector<PlannedFile> going;
    // Those of `going` whose results an older "state.dat" carried over, knowing no file: nothing tells
    // whether the file at the name is still the one analysed, so the user is asked.
    std::vector<std::u16string> unchecked;
};

// The warning before files of `plan.unchecked` go, asked also when the user wants no questions; empty
// when there are none.
std::u16string UncheckedAnalysisWarning(const AnalysisRemovalPlan& plan);

// Whether `file` is still what the analysis saw as `stamp`: the same file on disk, of the same size, write
// time and change time. A stamp that knows no file (a result from an older "state.dat") tells nothing:
// true, the look when the removal is planned is all there is to hold the file to, and the plan names it
// unchecked.
bool IsAsAnalysed(const FileOnDisk& file, const FileStamp& stamp);

// Looks at the file of each of `records` once.
AnalysisRemovalPlan PlanAnalysisRemoval(const std::vector<AnalysisResult>& records, const IFileProbe& probe);

// Acts on the planned files with `act`, each looked at right before it goes: one that is not what the plan
// saw stays and is told, with what the plan left alone before.
RemovalDone ActOnAnalysisRemoval(const AnalysisRemovalPlan& plan, const IFileProbe& probe,
                                 const ActOnFile& act);
