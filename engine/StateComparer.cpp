/*
 * Lets the comparer write its cache records through a state saver: SaveState wraps the saver in
 * CacheRecords, which forwards each record, and MarkFile passes straight to the comparer.
 */
#include "engine/StateComparer.h"

#include "engine/Comparer.h"
#include "engine/StateJob.h"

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

HResult CStateComparer::SaveState(CStateSaver& saver) {
    CacheRecords records(saver);
    return m_comparer.SaveState(records);
}

HResult CStateComparer::MarkFile(std::u16string_view path, int32_t group) {
    return m_comparer.MarkFile(path, group);
}
