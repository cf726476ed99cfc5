// The load of a large working state at start-up: 200,000 result pairs over 1,000 files of one folder, one
// of which was deleted since the save and named by the 10th pair. A missing file's folder is known only
// from the record at the end of the file, so the load cannot judge that pair at once. Each load runs in a
// child process of its own, so its peak memory is its own: "peak_mb" is the child's high-water mark with
// the pairs held by the view as the results view holds them, "load_mb" what the load added to the child,
// and "view_mb" the share of the view's copy alone.
#include "app/Config.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "platform/Text.h"
#include "tests/engine/HeldPairs.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFiles = 1000;
constexpr size_t kMissingPair = 10;

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
uint64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return 0;
}

// Runs `child` in a child process; what it writes to the pipe, up to `size` bytes, lands in `out`.
bool InChild(void* out, size_t size, const std::function<void(int)>& child) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    const bool read = pid > 0 && ::read(fds[0], out, size) == static_cast<ssize_t>(size);
    ::close(fds[0]);
    int status = 0;
    return read && pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::u16string FilePath(const std::string& folder, size_t index) {
    return kes::Utf8ToUtf16(folder + "/Some Artist - Some Album (2001) - " + std::to_string(index) +
                            " - A Song Title.flac");
}

void BM_LoadWithAMissingFile(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::string pattern = "/tmp/kes-state-load-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string data = pattern;
    const std::string music = data + "/music";
    std::filesystem::create_directory(music);
    for (size_t i = 0; i < kFiles; ++i) {
        std::ofstream(kes::Utf16ToUtf8(FilePath(music, i))) << 'x';
    }
    CConfig::InitPortableAt(kes::Utf8ToUtf16(data));
    // Written by a child, so that the pairs never take room in the process that forks the loads.
    char written = 0;
    const bool saved = InChild(&written, 1, [&](int out) {
        HeldPairs view;
        view.pairs.reserve(count);
        for (size_t i = 0; view.pairs.size() < count; ++i) {
            const size_t a = i % kFiles;
            const size_t b = (i / kFiles + a + 1) % kFiles;
            PairRecord pair{FilePath(music, a), 1, FilePath(music, b), 2, 0.9f, 0.8f, 0.7f};
            pair.scan.methods = 7;
            view.pairs.push_back(std::move(pair));
        }
        CStateFile file;
        CStateSaver saver(file, StateParticipants{nullptr, nullptr, &view, nullptr}, nullptr);
        const char done = saver.Run() == S_OK ? 1 : 0;
        file.Close();
        benchmark::DoNotOptimize(::write(out, &done, 1));
    });
    std::filesystem::remove(kes::Utf16ToUtf8(FilePath(music, kMissingPair % kFiles)));
    if (!saved || written != 1) {
        state.SkipWithError("the state was not saved");
        CConfig::Close();
        std::filesystem::remove_all(data);
        return;
    }
    struct Figures {
        uint64_t beforeKb;
        uint64_t peakKb;
        uint64_t pairs;
        uint64_t viewKb;
        double seconds;
    };
    Figures last{};
    for (auto _ : state) {
        Figures figures{};
        const bool loaded = InChild(&figures, sizeof figures, [&](int out) {
            Figures measured{};
            measured.beforeKb = StatusKb("VmRSS");
            HeldPairs view;
            CStateFile file;
            const auto begin = std::chrono::steady_clock::now();
            {
                CStateLoader loader(file, StateParticipants{nullptr, nullptr, &view, nullptr}, nullptr);
                loader.Run();
            }
            measured.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            measured.peakKb = StatusKb("VmHWM");
            measured.pairs = view.pairs.size();
            const uint64_t withView = StatusKb("VmRSS");
            view.pairs = {};
            view.pairs.shrink_to_fit();
            const uint64_t withoutView = StatusKb("VmRSS");
            measured.viewKb = withView > withoutView ? withView - withoutView : 0;
            benchmark::DoNotOptimize(::write(out, &measured, sizeof measured));
        });
        if (!loaded) {
            state.SkipWithError("the load failed");
            break;
        }
        state.SetIterationTime(figures.seconds);
        last = figures;
    }
    state.counters["pairs_restored"] = static_cast<double>(last.pairs);
    state.counters["peak_mb"] = static_cast<double>(last.peakKb) / 1024;
    state.counters["load_mb"] = static_cast<double>(last.peakKb - last.beforeKb) / 1024;
    state.counters["view_mb"] = static_cast<double>(last.viewKb) / 1024;
    CConfig::Close();
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_LoadWithAMissingFile)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
