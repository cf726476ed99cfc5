#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Kinds of work request, as stored in the working state and named in the log.
enum class WorkKind : int32_t {
    ComparePath = 0, // path, group, recurse
    CompareFile = 1, // path, group
    NetFind = 2,     // userId, requestId, bytes: answer a peer's search
    NetInfo = 3,     // path: prepare an own peer search
    AnalyzePath = 4, // path, recurse
    AnalyzeFile = 5, // path
};

// One request queued to the worker pool. The producer builds it; once CWorkers::QueueRequest accepted it
// the pool owns it and frees it after its dispatch, also when it was dropped or handed to the saver.
struct WorkItem {
    WorkKind kind = WorkKind::ComparePath;
    std::u16string path;
    // Folder group of the selected folder (0 = groups not in use).
    int32_t group = 0;
    bool recurse = false;
    int32_t userId = 0;
    int32_t requestId = 0;
    // The asking peer's fingerprint bytes.
    std::vector<uint8_t> bytes;

    static std::unique_ptr<WorkItem> ComparePath(std::u16string path, int32_t group, bool recurse);
    static std::unique_ptr<WorkItem> CompareFile(std::u16string path, int32_t group);
    static std::unique_ptr<WorkItem> NetFind(int32_t userId, int32_t requestId, std::vector<uint8_t> bytes);
    static std::unique_ptr<WorkItem> NetInfo(std::u16string path);
    static std::unique_ptr<WorkItem> AnalyzePath(std::u16string path, bool recurse);
    static std::unique_ptr<WorkItem> AnalyzeFile(std::u16string path);
};

// Files are counted as queued by the pool (the status bar's queued counter).
constexpr bool IsFileKind(WorkKind kind) {
    return kind == WorkKind::CompareFile || kind == WorkKind::AnalyzeFile;
}
