// Delete marked over many files of the results, every look of the removal check: the plan before the
// question, the look again once the user answered, and the look at each file right before it goes (the
// act itself does nothing here).
//
// BM_RemoveWithOutsideHardNames: 5,000 marked files, each with a second hard name that the results do not
// hold but the scan found (a library hard-linked from a download or backup folder), in a file table of
// 25,000 records that the engine's real walk looks through. BM_RemoveOrdinaryFiles: 20,000 marked files
// with one name each. Both pair every marked file with a copy that stays. The disk is a table in memory,
// so the figures are the check's own cost without the system calls of looking at files.
#include "engine/compare/ComparerState.h"
#include "ui/core/results/RemovalCheck.h"

#include <benchmark/benchmark.h>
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
                             {fileA.device, fileA.inode, fileA.size, fileA.writeTime},
                             {fileB.device, fileB.inode, fileB.size, fileB.writeTime}};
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

} // namespace

BENCHMARK_MAIN();
