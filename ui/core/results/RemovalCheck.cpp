#include "ui/core/results/RemovalCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace {

// One name in a folder: paths through a linked or bind-mounted folder lead to the same one.
using NameKey = std::tuple<uint64_t, uint64_t, std::u16string_view>;

NameKey NameOf(std::u16string_view path, const FileOnDisk& file) {
    if (file.folderInode == 0) {
        return {0, 0, path};
    }
    const size_t slash = path.rfind(u'/');
    return {file.folderDevice, file.folderInode,
            slash == std::u16string_view::npos ? path : path.substr(slash + 1)};
}

DiskFileId IdOf(const FileOnDisk& file) {
    return {file.device, file.inode};
}

bool Holds(const std::vector<DiskFileId>& sorted, const DiskFileId& file) {
    return std::binary_search(sorted.begin(), sorted.end(), file);
}

} // namespace

// The files a removal takes from their names, and those names.
struct RemovalNames {
    std::map<std::u16string_view, FileOnDisk> files;
    std::set<NameKey> names;

    bool Removed(std::u16string_view path, const FileOnDisk& file) const {
        return names.count(NameOf(path, file)) != 0;
    }
};

// What the second look decided, kept for the last step: the names it viewed live in `paths`.
struct RemovalDecision {
    PathSet paths;
    RemovalNames removing;
    std::vector<DiskFileId> gone;
};

CRemovalCheck::CRemovalCheck(const CResultsModel& model, const IFileProbe& probe, const CopyRule& rule,
                             ScannedNames scanned)
    : m_model(model), m_probe(probe), m_rule(rule), m_scanned(std::move(scanned)) {}

std::vector<DiskFileId> CRemovalCheck::GoneFiles(const RemovalNames& removing) const {
    // Whether another hard name stays, for each file that has several: the names the results hold are
    // looked at on disk once for the whole check, and the scan is asked once for all files.
    std::map<DiskFileId, bool> staysUnderAnotherName;
    for (const auto& [path, file] : removing.files) {
        if (!file.link && file.names >= 2) {
            staysUnderAnotherName.emplace(IdOf(file), false);
        }
    }
    const auto look = [&](const std::u16string& name, const DiskFileId* expected) {
        const std::optional<FileOnDisk> other = m_probe.Look(name);
        if (!other || other->link || (expected != nullptr && IdOf(*other) != *expected)) {
            return;
        }
        const auto it = staysUnderAnotherName.find(IdOf(*other));
        if (it != staysUnderAnotherName.end() && !it->second) {
            it->second = !removing.Removed(name, *other);
        }
    };
    if (!staysUnderAnotherName.empty()) {
        m_model.VisitFiles([&](const std::u16string& name) { look(name, nullptr); });
    }
    std::vector<DiskFileId> ask;
    for (const auto& [file, stays] : staysUnderAnotherName) {
        if (!stays) {
            ask.push_back(file);
        }
    }
    if (!ask.empty() && m_scanned) {
        for (const ScannedName& name : m_scanned(ask)) {
            look(name.path, &name.file);
        }
    }
    std::vector<DiskFileId> gone;
    for (const auto& [path, file] : removing.files) {
        const auto it = staysUnderAnotherName.find(IdOf(file));
        if (!file.link && (it == staysUnderAnotherName.end() || !it->second)) {
            gone.push_back(IdOf(file));
        }
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    return gone;
}

bool CRemovalCheck::CopyStays(std::u16string_view path, const FileOnDisk& file, const RemovalNames& removing,
                              const std::vector<DiskFileId>& gone, const COwnChanges* own,
                              CopyDoubt* doubt) const {
    bool copyStays = false;
    m_model.VisitRefs(path, [&](const PairRef& ref) {
        const ResultPair& pair = *ref.pair;
        if (!m_rule.IsCopy(pair)) {
            return true;
        }
        const bool tagsAlone = !CopyRule::ComparedAudio(pair);
        // Tags the program wrote may have undone a pair that stood on them alone.
        const bool retagged = tagsAlone && m_model.IsRetaggedAs(path, file);
        const std::optional<FileOnDisk> partner = m_probe.Look(ref.Partner());
        FileStamp stamp = ref.side ? pair.scan.file2 : pair.scan.file1;
        if (partner && own != nullptr) {
            own->Restamp(ref.Partner(), stamp, *partner);
        }
        const bool stays = partner && !removing.Removed(ref.Partner(), *partner) &&
                           !partner->SameFileAs(file) && !Holds(gone, IdOf(*partner));
        copyStays = stays && !retagged && IsSurelyAsScanned(*partner, stamp);
        if (stays && !copyStays && doubt != nullptr) {
            doubt->retagged =
                doubt->retagged || retagged || (tagsAlone && m_model.IsRetaggedAs(ref.Partner(), *partner));
            // A stamp of an older scan knows no change time, or no file at all: a partner touched since
            // its write, or never looked at, may still be the copy.
            doubt->unchecked = doubt->unchecked || !stamp.KnowsFile() ||
                               (!stamp.KnowsChangeTime() && IsAsScanned(*partner, stamp));
        }
        return !copyStays;
    });
    return copyStays;
}

bool CRemovalCheck::IsDoubtful(std::u16string_view path, const FileOnDisk& file) const {
    bool doubtful = false;
    m_model.VisitRefs(path, [&](const PairRef& ref) {
        const FileStamp& stamp = ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
        doubtful = stamp.KnowsFile() && !stamp.KnowsChangeTime() && !IsSurelyAsScanned(file, stamp);
        return !doubtful;
    });
    return doubtful;
}

RemovalPlan CRemovalCheck::Plan(const PathSet& paths) const {
    return Decide(paths, nullptr);
}

RemovalPlan CRemovalCheck::Decide(const PathSet& paths, RemovalDecision* decision) const {
    RemovalPlan plan;
    RemovalNames own;
    RemovalNames& removing = decision != nullptr ? decision->removing : own;
    for (const std::u16string& path : paths) {
        const std::optional<FileOnDisk> file = m_probe.Look(path);
        // A file already gone is no longer removed by anybody; its rows go with the others.
        if (!file) {
            plan.going.push_back({path, std::nullopt});
            continue;
        }
        bool changed = false;
        bool remounted = true;
        m_model.VisitRefs(path, [&](const PairRef& ref) {
            const FileStamp& stamp = ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
            // A pair from an older state file knows nothing of the file: nothing to compare with. Tags
            // the program wrote are no change, though the pairs of tags alone no longer prove a copy.
            changed = stamp.KnowsFile() && !IsAsScanned(*file, stamp) &&
                      !(!CopyRule::ComparedAudio(*ref.pair) && m_model.IsRetaggedAs(path, *file));
            remounted = remounted && (!changed || OnlyPlaceChanged(*file, stamp));
            return !changed;
        });
        if (changed) {
            (remounted ? plan.remounted : plan.changed).push_back(path);
            continue;
        }
        plan.going.push_back({path, file});
        removing.files.emplace(path, *file);
        removing.names.insert(NameOf(path, *file));
    }
    std::vector<DiskFileId> ownGone = GoneFiles(removing);
    const std::vector<DiskFileId>& gone =
        decision != nullptr ? (decision->gone = std::move(ownGone)) : ownGone;
    // A file removed under several names keeps the partners of each of them; it is named once.
    std::set<DiskFileId> kept;
    std::set<DiskFileId> doubted;
    // Files whose copies an older scan's stamps leave unchecked, or whose pairs of tags alone the
    // program's tag writes left in doubt: they may not be the last.
    std::set<DiskFileId> unchecked;
    std::set<DiskFileId> retagged;
    std::vector<std::pair<std::u16string_view, DiskFileId>> asked;
    for (const auto& [path, file] : removing.files) {
        const DiskFileId id = IdOf(file);
        if (file.link || !Holds(gone, id) || kept.count(id) != 0) {
            continue;
        }
        if (IsDoubtful(path, file)) {
            doubted.insert(id);
            unchecked.insert(id);
            asked.emplace_back(path, id);
            continue;
        }
        CopyDoubt doubt;
        if (CopyStays(path, file, removing, gone, nullptr, &doubt)) {
            kept.insert(id);
        } else {
            asked.emplace_back(path, id);
            if (doubt.retagged) {
                retagged.insert(id);
            } else if (doubt.unchecked) {
                unchecked.insert(id);
            }
        }
    }
    for (const auto& [path, id] : asked) {
        if ((kept.count(id) == 0 || doubted.count(id) != 0) && !Holds(plan.asked, id)) {
            (retagged.count(id) != 0    ? plan.retagged
             : unchecked.count(id) != 0 ? plan.unchecked
                                        : plan.last)
                .emplace_back(path);
            plan.asked.insert(std::upper_bound(plan.asked.begin(), plan.asked.end(), id), id);
        }
    }
    return plan;
}

RemovalGo CRemovalCheck::Confirm(const RemovalPlan& plan) const {
    auto decision = std::make_shared<RemovalDecision>();
    PathSet changed;
    for (const PlannedFile& planned : plan.going) {
        const std::optional<FileOnDisk> now = m_probe.Look(planned.path);
        // A file gone meanwhile leaves nothing to act on; its rows go with the others.
        if (now && (!planned.seen || !UnchangedSince(*now, *planned.seen))) {
            changed.insert(planned.path);
        } else if (now) {
            decision->paths.insert(planned.path);
        }
    }
    // The decision again, over the disk as it is now: a partner may have gone or changed meanwhile.
    const RemovalPlan again = Decide(decision->paths, decision.get());
    changed.insert(again.changed.begin(), again.changed.end());
    changed.insert(again.remounted.begin(), again.remounted.end());
    std::vector<DiskFileId> unasked;
    for (const DiskFileId& file : again.asked) {
        if (!Holds(plan.asked, file)) {
            unasked.push_back(file);
        }
    }
    PathSet nowLast;
    for (const PlannedFile& planned : again.going) {
        if (planned.seen && Holds(unasked, IdOf(*planned.seen))) {
            nowLast.insert(planned.path);
        }
    }
    RemovalGo result;
    for (const PlannedFile& planned : plan.going) {
        const std::u16string& path = planned.path;
        if (changed.count(path) != 0) {
            result.changed.push_back(path);
        } else if (nowLast.count(path) != 0) {
            result.nowLast.push_back(path);
        } else {
            result.go.push_back(path);
            result.goFiles.push_back(planned);
        }
    }
    result.decision = std::move(decision);
    return result;
}

RemovalDone CRemovalCheck::Act(const RemovalPlan& plan, const ActOnFile& act) const {
    RemovalGo go = Confirm(plan);
    RemovalDone done;
    done.changed = std::move(go.changed);
    done.nowLast = std::move(go.nowLast);
    const RemovalDecision& decision = *go.decision;
    // Right before each file goes: a file the user was asked about may go; another goes while one of its
    // hard names stays or a copy of it stays, as the disk is at that moment.
    const CRemovalAct::MayGo mayGo = [&](const std::u16string& path, const FileOnDisk& now,
                                         const COwnChanges& own) {
        const DiskFileId id = IdOf(now);
        return now.link || Holds(plan.asked, id) || !Holds(decision.gone, id) ||
               CopyStays(path, now, decision.removing, decision.gone, &own);
    };
    CRemovalAct(m_probe).Run(go.goFiles, mayGo, act, done);
    return done;
}
