/*
 * Factory functions for work requests. Each one builds a default item of one kind through Make and
 * fills only the fields that kind uses, leaving the rest empty, zero or false.
 */
#include "engine/ports/WorkItem.h"

namespace {
// This is the shared start of every factory: a heap item with only its kind set.
std::unique_ptr<WorkItem> Make(WorkKind kind) {
    auto item = std::make_unique<WorkItem>();
    item->kind = kind;
    return item;
}
} // namespace

// The path is taken by value and moved into the item, so a caller that moves its string in avoids
// a copy.
std::unique_ptr<WorkItem> WorkItem::ComparePath(std::u16string path, int32_t group, bool recurse) {
    auto item = Make(WorkKind::ComparePath);
    item->path = std::move(path);
    item->group = group;
    item->recurse = recurse;
    return item;
}

std::unique_ptr<WorkItem> WorkItem::CompareFile(std::u16string path, int32_t group) {
    auto item = Make(WorkKind::CompareFile);
    item->path = std::move(path);
    item->group = group;
    return item;
}

std::unique_ptr<WorkItem> WorkItem::NetFind(int32_t userId, int32_t requestId, std::vector<uint8_t> bytes) {
    auto item = Make(WorkKind::NetFind);
    item->userId = userId;
    item->requestId = requestId;
    item->bytes = std::move(bytes);
    return item;
}

std::unique_ptr<WorkItem> WorkItem::NetInfo(std::u16string path) {
    auto item = Make(WorkKind::NetInfo);
    item->path = std::move(path);
    return item;
}

std::unique_ptr<WorkItem> WorkItem::AnalyzePath(std::u16string path, bool recurse) {
    auto item = Make(WorkKind::AnalyzePath);
    item->path = std::move(path);
    item->recurse = recurse;
    return item;
}

std::unique_ptr<WorkItem> WorkItem::AnalyzeFile(std::u16string path) {
    auto item = Make(WorkKind::AnalyzeFile);
    item->path = std::move(path);
    return item;
}
