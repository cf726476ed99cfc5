// kes-scan: a headless compare scan through the real engine, for measuring and checking on real files.
// Prints one line per reported pair and a summary; see kScanUsage.
#include "app/Config.h"
#include "app/Logger.h"
#include "app/crash/CrashReporter.h"
#include "bench/kes-scan/IdleWaiter.h"
#include "bench/kes-scan/PairCollector.h"
#include "bench/kes-scan/PrepareJobs.h"
#include "bench/kes-scan/ScanArguments.h"
#include "engine/EngineParts.h"
#include "engine/store/ListFormats.h"
#include "platform/CrashCapture.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Externals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The data folder of this run (settings, log, cache, skip list): the one given, kept; otherwise made fresh
// and removed at the end, so the user's own data is never touched. A named cache file is reached through a
// link in it.
class CDataFolder {
public:
    explicit CDataFolder(const std::string& kept) {
        if (!kept.empty()) {
            m_path = std::filesystem::absolute(kept).lexically_normal().string();
            m_kept = true;
            return;
        }
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kes-scan-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~CDataFolder() {
        if (!m_path.empty() && !m_kept) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    CDataFolder(const CDataFolder&) = delete;
    CDataFolder& operator=(const CDataFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_kept = false;
};

// Entries of the data folder's skip list.
int CountSkips(const std::string& folder) {
    std::string bytes;
    if (kes::ReadWholeFile(folder + "/skips.list", bytes, kes::kMaxListFileBytes) != 0) {
        return 0;
    }
    int count = 0;
    kes::ParseSkipList(kes::UnitsFromBytes(bytes), [&](std::u16string_view) { ++count; });
    return count;
}

// The reporter side of a decoder crash, started by the crash handlers as "kes-scan /dump": takes the
// record so the crashed worker goes on. A measuring run writes no dump and shows no window; the crash
// stands in the log and the file in the skip list.
int TakeCrashRecord() {
    CCrashReporter reporter;
    return reporter.ReadRecord(STDIN_FILENO, static_cast<uint32_t>(::getppid()));
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Queues every folder into `pool`, waits until it is idle and returns the wall time in seconds.
double RunPass(CWorkers& pool, CIdleWaiter& waiter, const ScanArguments& arguments, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& folder : arguments.folders) {
        // Group 0: folder groups are not in use, every file is compared with every other.
        auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(folder), 0, true);
        ok = ok && pool.QueueRequest(item);
    }
    waiter.WaitIdle(pool);
    return Seconds(start);
}

// The process's peak resident memory in MiB, or -1 when the system does not say.
double PeakMiB() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return -1.0;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

int Fail(const char* what) {
    std::fprintf(stderr, "kes-scan: %s\n", what);
    return kExitFailure;
}

// Every worker's decoder set crashed while it was made: nothing could be decoded.
int NoDecoderStarted(const CWorkers& pool) {
    std::u16string decoder;
    pool.HasGivenUp(&decoder);
    const std::string reason = decoder.empty()
                                   ? "no decoder could be started"
                                   : "no decoder could be started: the decoder \"" +
                                         kes::Utf16ToUtf8(decoder) + "\" crashed while it was being made";
    return Fail(reason.c_str());
}

int Scan(const ScanArguments& arguments) {
    CDataFolder data(arguments.data);
    if (data.Path().empty()) {
        return Fail("can't make a temporary folder");
    }
    // A decoder that crashes on a file costs that file, as in the program, not the run.
    if (Failed(InstallCrashHandlers(true))) {
        return Fail("can't install the crash handlers");
    }
    if (!arguments.cache.empty()) {
        std::error_code error;
        const auto target = std::filesystem::absolute(arguments.cache, error);
        std::filesystem::create_symlink(target, data.Path() + "/cache.dat", error);
        if (error) {
            return Fail("can't link the cache file into the temporary folder");
        }
    }
    if (Failed(CConfig::InitPortableAt(kes::Utf8ToUtf16(data.Path())))) {
        return Fail("can't set up the data folder");
    }
    const HResult loaded =
        arguments.plugins.empty() ? CExternals::Init() : CExternals::InitFrom(arguments.plugins);
    std::vector<DecoderRow> decoders;
    if (Failed(loaded) || Failed(CExternals::GetDecoderRows(decoders)) || decoders.empty()) {
        return Fail("no decoder plug-in found");
    }
    CIdleWaiter waiter;
    EngineSetup setup;
    setup.poster = &waiter;
    setup.target = CIdleWaiter::kTarget;
    setup.threads = arguments.threads > 0 ? arguments.threads : DefaultWorkerThreads();
    CEngine engine(setup);
    if (Failed(engine.Init())) {
        return Fail("can't prepare the comparison engine");
    }
    CPairCollector pairs;
    engine.SetOwner(EngineOwner{&pairs, nullptr, nullptr, nullptr});
    PartsOf(engine).comparer.SetSettings(arguments.settings);
    const EngineStartResult started = engine.Start();
    if (Failed(started.cache)) {
        return Fail("can't open the cache file (in use by another copy?)");
    }
    bool ok = Succeeded(started.threads);
    const int skipsBefore = CountSkips(data.Path()); // Start read the skip list

    // The first pass prepares on a pool of its own, so preparing and comparing are timed apart.
    CPrepareJobs prepare(PartsOf(engine).jobs, PartsOf(engine).comparer, engine.Owner(),
                         arguments.settings.methods);
    double prepareSeconds = 0.0;
    {
        CWorkers pool(prepare);
        pool.SetNotifyTarget(&waiter, CIdleWaiter::kTarget);
        ok = ok && Succeeded(engine.ResetCompare()) && Succeeded(pool.AddThreads(setup.threads));
        prepareSeconds = RunPass(pool, waiter, arguments, ok);
        pool.Stop(nullptr);
        if (pool.HasGivenUp()) {
            return NoDecoderStarted(pool);
        }
    }
    ok = ok && Succeeded(engine.ResetCompare());
    const double compareSeconds = RunPass(PartsOf(engine).workers, waiter, arguments, ok);
    engine.Stop();
    if (PartsOf(engine).workers.HasGivenUp()) {
        return NoDecoderStarted(PartsOf(engine).workers);
    }
    if (!ok) {
        return Fail("can't run the worker pool");
    }

    const auto found = pairs.TakeSorted();
    for (const auto& pair : found) {
        std::printf("PAIR\t%.4f\t%.4f\t%.4f\t%s\t%s\n", pair.tags, pair.content, pair.precise,
                    kes::Utf16ToUtf8(pair.path).c_str(), kes::Utf16ToUtf8(pair.partner).c_str());
    }
    std::printf(
        "SUMMARY files=%d prepared=%d pairs=%zu prepare_s=%.3f compare_s=%.3f peak_mib=%.1f skipped=%d\n",
        prepare.Files(), prepare.Prepared(), found.size(), prepareSeconds, compareSeconds, PeakMiB(),
        CountSkips(data.Path()) - skipsBefore);
    CExternals::Shutdown();
    CLogger::Close();
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "/dump") {
        return TakeCrashRecord();
    }
    ScanArguments arguments;
    std::string error;
    if (!ParseScanArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "kes-scan: %s\n%s", error.c_str(), kScanUsage);
        return kExitUsage;
    }
    return Scan(arguments);
}
