// Delete marked over many files of the results, every look of the removal check: the plan before the
// question, the look again once the user answered, and the look at each file right before it goes (the
// act itself does nothing here).
//
// BM_RemoveWithOutsideHardNames: 5,000 marked files, each with a second hard name that the results do not
// hold but the scan found (a library hard-linked from a download or backup folder), in a file table of
// 25,000 records that the engine's real walk looks through. BM_RemoveOrdinaryFiles: 20,000 marked files
// with one name each. Both pair every marked file with a copy that stays. The disk is a table in memory,
// so the figures are the check's own cost without the system calls of looking at files. BM_TakeOwnChanges:
// what the results do after such a removal for the other hard names they hold.
#include "engine/compare/ComparerState.h"
#include "ui/core/results/RemovalCheck.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class NoDetails final : public IFileDetailsReader {
public:
    bool Read(ResultFileInfo&) override { return false; }
};

class MemoryDisk final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override {
        const auto it = files.find(path);
        if (it == files.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    std::unordered_map<std::u16string, FileOnDisk> files;
};

std::u16string Name(const char16_t* folder, int i) {
    std::u16string name = folder;
    for (const char c : std::to_string(i)) {
        name += static_cast<char16_t>(c);
    }
    return name + u".mp3";
}

struct Library {
    NoDetails details;
    CResultsModel model{details};
    MemoryDisk disk;
    kes::comparer::State table;
    PathSet marked;
    uint64_t nextInode = 1;

    FileOnDisk& AddFile(const std::u16string& path, uint64_t names) {
        FileOnDisk& file = disk.files[path];
        file.device = 1;
        file.inode = nextInode++;
        file.names = names;
        file.size = 4'000'000;
        file.writeTime = 1;
        file.changeTime = 1;
        return file;
    }
    void Scanned(const std::u16string& path, const FileOnDisk& file) {
        FileRecord* record = table.table.Add(FileRecord(path, 1));
        record->Stamp(0, static_cast<int32_t>(table.table.Count()), FileIdentity{file.device, file.inode});
    }
    void Pair(const std::u16string& a, const std::u16string& b) {
        PairRecord pair{a, 0, b, 0, -1.0f, 0.95f, 0.9f};
        const FileOnDisk& fileA = disk.files.at(a);
        const FileOnDisk& fileB = disk.files.at(b);
        pair.scan = PairScan{15,
                             0.75f,
                             0.30f,
                             {fileA.device, fileA.inode, fileA.size, fileA.writeTime, fileA.changeTime},
                             {fileB.device, fileB.inode, fileB.size, fileB.writeTime, fileB.changeTime}};
        model.AddPair(pair);
    }
};

// `marked` files paired with copies, each marked file with an outside hard name when `hardNames`; the
// file table holds every name and fills up to `tableSize` with other files.
void Build(Library& library, int marked, bool hardNames, int tableSize) {
    for (int i = 0; i < marked; ++i) {
        const std::u16string file = Name(u"/music/a", i);
        const std::u16string copy = Name(u"/music/b", i);
        FileOnDisk& own = library.AddFile(file, hardNames ? 2 : 1);
        library.Scanned(file, own);
        library.Scanned(copy, library.AddFile(copy, 1));
        if (hardNames) {
            const std::u16string outside = Name(u"/downloads/a", i);
            library.disk.files[outside] = own;
            library.Scanned(outside, own);
        }
        library.Pair(file, copy);
        library.marked.insert(file);
    }
    for (int i = 0; static_cast<int>(library.table.table.Count()) < tableSize; ++i) {
        const std::u16string other = Name(u"/other/c", i);
        library.Scanned(other, library.AddFile(other, 1));
    }
    library.model.FlushQueue();
}

void RunRemoval(benchmark::State& state, int marked, bool hardNames, int tableSize) {
    Library library;
    Build(library, marked, hardNames, tableSize);
    const CRemovalCheck check(library.model, library.disk, CopyRule{},
                              [&](const std::vector<DiskFileId>& files) {
                                  return kes::comparer::ScannedNamesIn(library.table, files);
                              });
    size_t going = 0;
    for (auto _ : state) {
        const RemovalPlan plan = check.Plan(library.marked);
        // The act itself is left out: each file is looked at and decided on right before it would go.
        const RemovalDone done = check.Act(plan, [](const std::u16string&) { return ActResult{}; });
        going = done.gone.size();
        if (!plan.last.empty() || !done.changed.empty() || !done.nowLast.empty()) {
            state.SkipWithError("every marked file has a copy that stays");
        }
        benchmark::DoNotOptimize(going);
    }
    state.counters["marked"] = static_cast<double>(marked);
    state.counters["table"] = static_cast<double>(library.table.table.Count());
    state.counters["going"] = static_cast<double>(going);
}

void BM_RemoveWithOutsideHardNames(benchmark::State& state) {
    RunRemoval(state, 5'000, true, 25'000);
}
BENCHMARK(BM_RemoveWithOutsideHardNames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveOrdinaryFiles(benchmark::State& state) {
    RunRemoval(state, 20'000, false, 40'000);
}
BENCHMARK(BM_RemoveOrdinaryFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the user removed 20,000 files, each with a second hard name that the results hold and whose
// change time the removal moved: the other names take their new change times.
void BM_TakeOwnChanges(benchmark::State& state) {
    constexpr int kRemoved = 20'000;
    size_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto built = std::make_unique<Library>();
        Library& library = *built;
        for (int i = 0; i < kRemoved; ++i) {
            const std::u16string file = Name(u"/music/a", i);
            const std::u16string other = Name(u"/music/h", i);
            const std::u16string copy = Name(u"/music/b", i);
            library.AddFile(file, 2);
            library.disk.files[other] = library.disk.files.at(file);
            library.AddFile(copy, 1);
            library.Pair(file, copy);
            library.Pair(other, copy);
            library.marked.insert(file);
        }
        library.model.FlushQueue();
        COwnChanges own;
        for (const std::u16string& file : library.marked) {
            own.Removed(library.disk.files.at(file));
            library.disk.files.erase(file);
        }
        for (int i = 0; i < kRemoved; ++i) {
            library.disk.files.at(Name(u"/music/h", i)).changeTime = 2;
        }
        state.ResumeTiming();
        library.model.TakeOwnChanges(own, library.disk);
        state.PauseTiming();
        taken = 0;
        for (int i = 0; i < kRemoved; ++i) {
            library.model.VisitRefs(Name(u"/music/h", i), [&](const PairRef& ref) {
                taken += ref.pair->scan.file1.changeTime == 2 ? 1 : 0;
                return true;
            });
        }
        if (taken != kRemoved) {
            state.SkipWithError("every other name takes its new change time");
        }
        built.reset();
        state.ResumeTiming();
    }
    state.counters["removed"] = kRemoved;
    state.counters["taken"] = static_cast<double>(taken);
}
BENCHMARK(BM_TakeOwnChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
