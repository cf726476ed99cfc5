/*
 * Joins the state saver and loader to the worker pool: SaverSink forwards the pool's pending-work
 * calls to a CStateSaver, so Stop and SaveUnfinished let the pool write its unfinished work as
 * saver records, and QueueRequest turns a restored StateWorkItem back into a WorkItem for the
 * pool.
 */
#include "engine/state/WorkersState.h"

#include "engine/state/StateJob.h"

namespace {

// Each call passes the saver's result back unchanged, so a cancelled or failed save reaches the
// pool as it is.
class SaverSink : public IPendingWorkSink {
public:
    explicit SaverSink(CStateSaver& saver) : m_saver(saver) {}

    HResult AddComparePath(std::u16string_view path, int32_t group, bool recurse) override {
        return m_saver.AddComparePath(path, group, recurse);
    }
    HResult AddCompareFile(std::u16string_view path, int32_t group) override {
        return m_saver.AddCompareFile(path, group);
    }
    HResult AddAnalyzePath(std::u16string_view path, bool recurse) override {
        return m_saver.AddAnalyzePath(path, recurse);
    }
    HResult AddAnalyzeFile(std::u16string_view path) override { return m_saver.AddAnalyzeFile(path); }

private:
    CStateSaver& m_saver;
};

} // namespace

void CWorkersState::Stop(CStateSaver* saver) {
    // Without a saver the pool is stopped with no sink, so its unfinished work is handed nowhere.
    if (saver == nullptr) {
        m_workers.Stop(nullptr);
        return;
    }
    SaverSink sink(*saver);
    m_workers.Stop(&sink);
}

void CWorkersState::SaveUnfinished(CStateSaver& saver) {
    SaverSink sink(saver);
    m_workers.SaveUnfinished(sink);
}

bool CWorkersState::QueueRequest(const StateWorkItem& item) {
    std::unique_ptr<WorkItem> work;
    switch (item.kind) {
    case StateWorkKind::ComparePath:
        work = WorkItem::ComparePath(item.path, item.group, item.recurse);
        break;
    case StateWorkKind::CompareFile:
        work = WorkItem::CompareFile(item.path, item.group);
        break;
    case StateWorkKind::AnalyzePath:
        work = WorkItem::AnalyzePath(item.path, item.recurse);
        break;
    case StateWorkKind::AnalyzeFile:
        work = WorkItem::AnalyzeFile(item.path);
        break;
    }
    // False when the kind matched no case or no work item was made (the pool is then not called at
    // all), or when the pool refuses the item.
    return work && m_workers.QueueRequest(work);
}
