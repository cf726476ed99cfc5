/*
 * CompareFile is the entry that can be stopped. CompareStamped holds the shared table lock, finds
 * the record and compares it with the records stamped before it. It uses a single settings
 * snapshot and reports through the context's workspace, pair and results.
 */
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/PairLoop.h"

using namespace kes::comparer;

HResult CComparer::CompareFile(ComparerContext& context, std::u16string_view path) {
    return CompareStamped(context, path, true);
}

HResult CComparer::CompareStamped(ComparerContext& context, std::u16string_view path, bool stoppable) {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    // The stop is checked only after the lock is taken; a missing record returns E_KES_NOTFOUND.
    if (stoppable && context.IsStopping()) {
        return E_KES_STOPPED;
    }
    const FileRecord* o = state.table.FindPath(path);
    if (o == nullptr) {
        return E_KES_NOTFOUND;
    }
    PairOutput output{context.workspace, context.pair, context.owner.results};
    return CompareWithEarlier(state, *o, GetSettings(), output);
}
