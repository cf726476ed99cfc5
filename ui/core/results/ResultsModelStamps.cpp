// What the program's own acts do to the stamps of the files they leave.
#include "ui/core/results/ResultsModel.h"

#include <optional>
#include <vector>

namespace {

FileStamp& OwnStamp(PairRef& ref) {
    return ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
}

} // namespace

void CResultsModel::TakeOwnChanges(const COwnChanges& own, const IFileProbe& probe) {
    if (own.Empty()) {
        return;
    }
    const std::vector<std::u16string> concerned = own.ConcernedPaths([this](const auto& visit) {
        std::lock_guard list(m_listLock);
        for (auto& [key, ref] : m_refs) {
            visit(key.own, OwnStamp(ref));
        }
    });
    // Looked at outside the list lock: the saver may walk the list meanwhile. Only this thread changes it.
    for (const std::u16string& path : concerned) {
        const std::optional<FileOnDisk> now = probe.Look(path);
        if (!now) {
            continue;
        }
        const bool wrote = own.WroteAt(path);
        std::lock_guard list(m_listLock);
        for (auto it = m_refs.lower_bound(RefKey{path, std::u16string_view()});
             it != m_refs.end() && it->first.own == path; ++it) {
            if (!wrote || CopyRule::ComparedAudio(*it->second.pair)) {
                own.Restamp(path, OwnStamp(it->second), *now);
                continue;
            }
            // A later write starts from what the earlier one left.
            const auto retagged = m_retagged.find(path);
            FileStamp seen = retagged != m_retagged.end() ? retagged->second : OwnStamp(it->second);
            if (own.Restamp(path, seen, *now)) {
                m_retagged.insert_or_assign(path, seen);
            }
        }
    }
}

bool CResultsModel::IsRetaggedAs(std::u16string_view path, const FileStamp& now) const {
    const auto retagged = m_retagged.find(path);
    return retagged != m_retagged.end() && retagged->second == now;
}
