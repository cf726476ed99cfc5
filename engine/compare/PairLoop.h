#pragma once

#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/fingerprint/PreciseScore.h"
#include "engine/ports/PairRecord.h"

class IResultsSink;

namespace kes::comparer {

// Where one file's comparison reports: the worker's scratch record and the results sink (may be null).
struct PairOutput {
    kes::PreciseWorkspace& workspace;
    PairRecord& pair;
    IResultsSink* results;
};

// The tags score of two files, 0 .. 1, or -1 when nothing carries weight. The formula looks at its two
// sides differently (the crossed texts, the name fallbacks), so the file whose path sorts first always
// takes the earlier file's place: a pair scores the same whichever file a scan reached first.
float TagsScore(const FileRecord& a, const FileRecord& b);

// The pair index of the table as it is now, rebuilt when it may have changed; under the shared hold. Null
// when there was no memory to rebuild it.
const std::vector<PairIndexEntry>* CurrentPairIndex(State& state);

// Compares the stamped record `o` with every record of `state` stamped before it and reports each pair
// that reaches a sensitivity, in table order. The caller holds the table lock shared. S_OK, or the code
// of a failed precise preparation after the pairs already reported.
HResult CompareWithEarlier(State& state, const FileRecord& o, const ComparerSettings& settings,
                           PairOutput& output);

} // namespace kes::comparer
