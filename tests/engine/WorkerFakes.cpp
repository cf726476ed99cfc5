/*
 * Every job call goes through FakeHandlers: FakeJobs turns each IThreadJobs call into a JobCall
 * and passes it to Run, which records it under the handlers' mutex, then calls onJob with the
 * pool. FakeSaver turns each handed-over record into one line of text, so tests can compare whole
 * lists of strings.
 */
#include "tests/engine/WorkerFakes.h"

#include "platform/Text.h"

#include <chrono>
#include <thread>

namespace {

class FakeJobs : public IThreadJobs {
public:
    FakeJobs(FakeHandlers& handlers, IWorkSubmitter& pool) : m_handlers(handlers), m_pool(pool) {}

    HResult ScanPath(const std::u16string& path, int32_t group, bool recurse, ScanMode mode) override {
        // The scan mode alone picks the kind, so a compare scan is recorded as ComparePath and any
        // other mode as AnalyzePath.
        const WorkKind kind = mode == ScanMode::Compare ? WorkKind::ComparePath : WorkKind::AnalyzePath;
        return m_handlers.Run({kind, path, group, recurse, mode}, m_pool);
    }
    HResult ProcessFile(const std::u16string& path, int32_t group) override {
        return m_handlers.Run({WorkKind::CompareFile, path, group, false, ScanMode::Compare}, m_pool);
    }
    HResult NetFind(int32_t userId, int32_t requestId, const std::vector<uint8_t>& bytes) override {
        // The bytes are not kept, only their count, so the call is recorded as text such as
        // "5/9/12" for user 5, request 9 and 12 bytes.
        std::u16string text = kes::AsciiToUtf16(std::to_string(userId) + "/" + std::to_string(requestId) +
                                                "/" + std::to_string(bytes.size()));
        return m_handlers.Run({WorkKind::NetFind, text, 0, false, ScanMode::Compare}, m_pool);
    }
    HResult NetInfo(const std::u16string& path) override {
        return m_handlers.Run({WorkKind::NetInfo, path, 0, false, ScanMode::Compare}, m_pool);
    }
    HResult AnalyzeFile(const std::u16string& path) override {
        return m_handlers.Run({WorkKind::AnalyzeFile, path, 0, false, ScanMode::Analyze}, m_pool);
    }

private:
    FakeHandlers& m_handlers;
    IWorkSubmitter& m_pool;
};

std::string Narrow(std::u16string_view text) {
    return kes::Utf16ToUtf8(text);
}

} // namespace

std::unique_ptr<IThreadJobs> FakeHandlers::CreateThreadJobs(CDecoders&, IWorkSubmitter& pool) {
    // A null result lets tests drive the pool's path where thread jobs cannot be made.
    if (failThreadJobs) {
        return nullptr;
    }
    return std::make_unique<FakeJobs>(*this, pool);
}

HResult FakeHandlers::Run(const JobCall& call, IWorkSubmitter& pool) {
    {
        // The lock covers only the push, so onJob runs unlocked and may itself call Calls()
        // without deadlocking.
        std::lock_guard hold(mutex);
        calls.push_back(call);
    }
    return onJob ? onJob(call, pool) : S_OK;
}

HResult FakeSaver::AddComparePath(std::u16string_view path, int32_t group, bool recurse) {
    // A group-3 recursive folder becomes "folder /a 3 r"; without recursion the " r" is dropped.
    Add("folder " + Narrow(path) + " " + std::to_string(group) + (recurse ? " r" : ""));
    return S_OK;
}

HResult FakeSaver::AddCompareFile(std::u16string_view path, int32_t group) {
    Add("file " + Narrow(path) + " " + std::to_string(group));
    return S_OK;
}

HResult FakeSaver::AddAnalyzePath(std::u16string_view path, bool recurse) {
    Add("analyse folder " + Narrow(path) + (recurse ? " r" : ""));
    return S_OK;
}

HResult FakeSaver::AddAnalyzeFile(std::u16string_view path) {
    Add("analyse file " + Narrow(path));
    return S_OK;
}

void FakeSaver::Add(std::string record) {
    std::lock_guard hold(m_mutex);
    m_records.push_back(std::move(record));
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls every millisecond and returns false once the minute has passed.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
