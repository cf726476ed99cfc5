/*
 * Adapts the comparer to the state saver and loader: SaveState lends the comparer a sink that
 * forwards each compared file to the saver, MarkFile restores one, and LastStamp passes the
 * sequence counter through.
 */
#include "engine/state/StateComparer.h"

#include "engine/compare/Comparer.h"
#include "engine/state/StateJob.h"

namespace {

class CacheRecords : public ICompareCacheSink {
public:
    explicit CacheRecords(CStateSaver& saver) : m_saver(saver) {}
    HResult AddCompareCache(std::u16string_view path, int32_t group) override {
        return m_saver.AddCompareCache(path, group);
    }

private:
    CStateSaver& m_saver;
};

} // namespace

HResult CStateComparer::SaveState(CStateSaver& saver, int32_t stampedUpTo) {
    CacheRecords records(saver);
    return m_comparer.SaveState(records, stampedUpTo);
}

int32_t CStateComparer::LastStamp() {
    return m_comparer.GetSequenceCounter();
}

HResult CStateComparer::MarkFile(std::u16string_view path, int32_t group) {
    return m_comparer.MarkFile(path, group);
}
