/*
 * Tests the state jobs. CStateSaver gathers records from the participants into the state file, and
 * CStateLoader reads them back and hands each record to its participant. Fakes stand in for the
 * worker pool, comparer, results, analysis, ignore lists and waiting window; the first four write
 * what a load hands them as text into one shared Events list, so a case checks both what arrived
 * and in which order. Records are built by hand with RecordBytes: a little-endian 32-bit kind,
 * then the fields, with each string as a 32-bit count of UTF-16 units followed by the units. The
 * tests cover golden bytes, empty paths, malformed and cut files and how their losses are logged
 * and reported, the folder and witness records that decide when a missing file's rows are dropped,
 * ignored rows, cancellation, the done message, and saves on a locked file or a full disk.
 */
#include "StateTestSupport.h"
#include "engine/state/StateJob.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/RaceRounds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kes::test::Bytes;
using kes::test::RecordBytes;

// UTF-8 form of a UTF-16 path, used for event text and for file system calls.
std::string Narrow(std::u16string_view text) {
    return kes::Utf16ToUtf8(text);
}

// Passes a work item to the saver's Add method for its kind. The switch covers the four kinds
// without a default, so E_UNEXPECTED comes back only for a value outside them.
HResult Hand(CStateSaver& saver, const StateWorkItem& item) {
    switch (item.kind) {
    case StateWorkKind::ComparePath:
        return saver.AddComparePath(item.path, item.group, item.recurse);
    case StateWorkKind::CompareFile:
        return saver.AddCompareFile(item.path, item.group);
    case StateWorkKind::AnalyzePath:
        return saver.AddAnalyzePath(item.path, item.recurse);
    case StateWorkKind::AnalyzeFile:
        return saver.AddAnalyzeFile(item.path);
    }
    return E_UNEXPECTED;
}

// The participants write what reaches them into one event list, so a case shows the order of effects.
struct Events {
    std::vector<std::string> list;
    void Add(const std::string& text) { list.push_back(text); }
};

class FakeWorkers final : public IStateWorkers {
public:
    explicit FakeWorkers(Events& events) : m_events(events) {}

    // Hands the pending items from several threads at once, as the worker threads do.
    void Stop(CStateSaver* saver) override {
        {
            // stops is counted and announced before any hold, so WaitForStop can see the saver
            // inside Stop while Stop still waits for HurryStop.
            std::unique_lock hold(m_hurryLock);
            ++stops;
            m_hurryChanged.notify_all();
            m_hurryChanged.wait(hold, [this] { return !holdUntilHurried || m_hurried; });
        }
        // stoppedWith is null when the save had no file to write into.
        stoppedWith = saver;
        if (saver == nullptr) {
            return;
        }
        // Thread t hands items t, t + 4, t + 8 and so on. With 5 items, thread 0 hands items 0 and
        // 4 and the other threads one each, so the saver's Add methods run concurrently.
        constexpr size_t kThreads = 4;
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, saver, t] {
                for (size_t i = t; i < pending.size(); i += kThreads) {
                    Hand(*saver, pending[i]);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // Used for a save while the pool runs on: it counts the look and hands every pending item
    // without stopping anything.
    void SaveUnfinished(CStateSaver& saver) override {
        ++looks;
        for (const StateWorkItem& item : pending) {
            Hand(saver, item);
        }
    }
    // Prints the kind as its enum number. In the expectations, 0 is ComparePath, 1 CompareFile, 4
    // AnalyzePath and 5 AnalyzeFile, unlike the record kinds 1, 2, 5 and 6 that carry them;
    // recurse prints as 0 or 1.
    bool QueueRequest(const StateWorkItem& item) override {
        std::ostringstream text;
        text << "queue " << static_cast<int>(item.kind) << ' ' << Narrow(item.path) << " g" << item.group
             << " r" << item.recurse;
        m_events.Add(text.str());
        queued.push_back(item);
        return true;
    }

    // Releases a Stop held by holdUntilHurried.
    void HurryStop() override {
        std::lock_guard hold(m_hurryLock);
        m_hurried = true;
        m_hurryChanged.notify_all();
    }
    // True once Stop has been entered. The one-minute limit makes a save that never stops fail the
    // test instead of hanging it.
    bool WaitForStop() {
        std::unique_lock hold(m_hurryLock);
        return m_hurryChanged.wait_for(hold, std::chrono::minutes(1), [this] { return stops > 0; });
    }

    // pending holds what the pool still has to do; queued holds what a load restored.
    std::vector<StateWorkItem> pending;
    std::vector<StateWorkItem> queued;
    int stops = 0;
    int looks = 0;
    CStateSaver* stoppedWith = nullptr;
    // Stop hangs (a decoder that never returns) until HurryStop.
    bool holdUntilHurried = false;

private:
    Events& m_events;
    std::mutex m_hurryLock;
    std::condition_variable m_hurryChanged;
    bool m_hurried = false;
};

class FakeComparer final : public IStateComparer {
public:
    explicit FakeComparer(Events& events) : m_events(events) {}

    // Stops at the first result other than S_OK, such as a refusal after a cancel.
    HResult SaveState(CStateSaver& saver, int32_t /*stampedUpTo*/) override {
        for (const auto& [path, group] : compared) {
            if (saver.AddCompareCache(path, group) != S_OK) {
                break;
            }
        }
        return S_OK;
    }
    int32_t LastStamp() override { return 0; }
    HResult MarkFile(std::u16string_view path, int32_t group) override {
        m_events.Add("mark " + Narrow(path) + " g" + std::to_string(group));
        marked.emplace_back(path, group);
        return S_OK;
    }

    std::vector<std::pair<std::u16string, int32_t>> compared;
    std::vector<std::pair<std::u16string, int32_t>> marked;

private:
    Events& m_events;
};

class FakeResults final : public IStateResults {
public:
    explicit FakeResults(Events& events) : m_events(events) {}

    HResult SaveState(IStateRecordSink& saver) override {
        ++saves;
        // afterEachSaved runs only after a pair was accepted; the cancelled-save test uses it to
        // cancel after the first pair.
        for (const PairRecord& pair : pairs) {
            if (saver.AddComparePair(pair) != S_OK) {
                break;
            }
            if (afterEachSaved) {
                afterEachSaved();
            }
        }
        return S_OK;
    }
    HResult AddPair(const PairRecord& pair) override {
        std::ostringstream text;
        // Floats print in the stream's default form, so 0.5f shows as 0.5 and -1.0f as -1.
        text << "pair " << Narrow(pair.path1) << ' ' << pair.group1 << ' ' << Narrow(pair.path2) << ' '
             << pair.group2 << ' ' << pair.tags << ' ' << pair.content << ' ' << pair.precise;
        m_events.Add(text.str());
        added.push_back(pair);
        // afterEachAdded lets a test act right after a pair arrives, for example by cancelling the
        // load.
        if (afterEachAdded) {
            afterEachAdded();
        }
        return S_OK;
    }

    std::vector<PairRecord> pairs;
    std::vector<PairRecord> added;
    int saves = 0;
    std::function<void()> afterEachSaved;
    std::function<void()> afterEachAdded;

private:
    Events& m_events;
};

class FakeAnalysis final : public IStateAnalysis {
public:
    explicit FakeAnalysis(Events& events) : m_events(events) {}

    HResult SaveState(IStateRecordSink& saver) override {
        ++saves;
        for (const StateAnalysisData& result : results) {
            if (saver.AddAnalyzeData(result) < 0) {
                break;
            }
        }
        return S_OK;
    }
    HResult AddResult(const StateAnalysisData& result) override {
        // Shows the first and last byte of the 112-byte block: Analysis(u"r", 9) gives 9 and 9 +
        // 111 = 120, the "result r 9-120" expected later.
        m_events.Add("result " + Narrow(result.path) + " " + std::to_string(result.block[0]) + "-" +
                     std::to_string(result.block[111]));
        added.push_back(result);
        return S_OK;
    }

    std::vector<StateAnalysisData> results;
    std::vector<StateAnalysisData> added;
    int saves = 0;

private:
    Events& m_events;
};

class FakeWaitingWindow final : public IMessagePoster {
public:
    bool Post(PostTarget target, uint32_t message, uintptr_t, intptr_t) override {
        std::lock_guard<std::mutex> guard(m_lock);
        posts.emplace_back(target, message);
        m_posted.notify_all();
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }
    // True once at least one post arrived within the limit.
    bool WaitForPost(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_posted.wait_for(lock, limit, [this] { return !posts.empty(); });
    }
    std::vector<std::pair<PostTarget, uint32_t>> posts;

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
};

class FakeIgnores final : public IStateIgnores {
public:
    // A pair matches in either order, so a stored {b, a} matches a query for (a, b).
    bool IsIgnoredPair(std::u16string_view path1, std::u16string_view path2) override {
        return std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
                   return (pair.first == path1 && pair.second == path2) ||
                          (pair.first == path2 && pair.second == path1);
               }) != pairs.end();
    }
    bool IsIgnoredAnalysis(std::u16string_view path) override {
        return std::find(files.begin(), files.end(), path) != files.end();
    }

    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    std::vector<std::u16string> files;
};

class StateJobTest : public kes::test::StateFolderTest {
protected:
    // Participants in the order workers, comparer, results, analysis, ignores. Tests that build
    // their own list pass four entries, with null for any participant that is absent.
    StateParticipants All() { return {&workers, &comparer, &results, &analysis, &ignores}; }
    // Loads `records` as the whole file into the participants (their events cleared first); the log the
    // load wrote.
    std::string Load(const Bytes& records) {
        // Clears the events and the session left by an earlier case before the new file is
        // written.
        events.list.clear();
        m_stateFile.Close();
        WriteState(records);
        const size_t logBefore = Logs().size();
        CStateLoader loader(m_stateFile, All(), &window);
        // Every load in these cases returns S_OK, damaged or not; losses show only in the log.
        EXPECT_EQ(loader.Run(), S_OK);
        EXPECT_TRUE(loader.IsDone());
        return Logs().substr(logBefore);
    }

    Events events;
    FakeWorkers workers{events};
    FakeComparer comparer{events};
    FakeResults results{events};
    FakeAnalysis analysis{events};
    FakeIgnores ignores;
    FakeWaitingWindow window;
};

// Block byte i is seed + i, wrapping mod 256: seed 9 gives 9 through 120.
StateAnalysisData Analysis(std::u16string path, uint8_t seed) {
    StateAnalysisData result;
    result.path = std::move(path);
    for (size_t i = 0; i < result.block.size(); ++i) {
        result.block[i] = static_cast<uint8_t>(seed + i);
    }
    return result;
}

// The 112 block bytes alone, for building records by hand.
Bytes Block(uint8_t seed) {
    const StateAnalysisData a = Analysis(u"", seed);
    return Bytes(a.block.begin(), a.block.end());
}

// Each case writes one record through a saver that has no participants and no window. The file
// must then hold the 1024-byte header followed by exactly the expected bytes.
TEST_F(StateJobTest, EachRecordKindHasItsGoldenBytes) {
    const struct {
        const char* name;
        std::function<HResult(CStateSaver&)> write;
        Bytes expected;
    } cases[] = {
        {"compare folder: recurse before group",
         [](CStateSaver& s) { return s.AddComparePath(u"ab", -2, true); },
         {1, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 0, 'b', 0}},
        {"compare file",
         [](CStateSaver& s) { return s.AddCompareFile(u"ab", 3); },
         {2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0}},
        {"compared file",
         [](CStateSaver& s) { return s.AddCompareCache(u"\u00e9\u4e2d", 1); },
         {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xE9, 0, 0x2D, 0x4E}},
        {"analysis folder",
         [](CStateSaver& s) { return s.AddAnalyzePath(u"d", false); },
         {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'd', 0}},
        {"analysis file",
         [](CStateSaver& s) { return s.AddAnalyzeFile(u"f"); },
         {6, 0, 0, 0, 1, 0, 0, 0, 'f', 0}},
        {"analysis result", [](CStateSaver& s) { return s.AddAnalyzeData(Analysis(u"g", 7)); },
         RecordBytes().Raw({7, 0, 0, 0, 1, 0, 0, 0, 'g', 0, 112, 0, 0, 0}).Raw(Block(7)).Get()},
        {"folder",
         [](CStateSaver& s) {
             // Kind 17: the path, then the two 64-bit id values, each little-endian, so
             // 0x0102030405060708 is written 08 07 … 01.
             return s.AddFolderId(u"/m", {0x0102030405060708, 0x1112131415161718});
         },
         {17, 0, 0, 0, 2, 0, 0,    0,    '/',  0,    'm',  0,    8,    7,
          6,  5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}},
        {"a folder whose proof is carried over",
         [](CStateSaver& s) {
             // Kind 19 uses the same layout as kind 17.
             return s.AddFolderInDoubt(u"/m", {0x0102030405060708, 0x1112131415161718});
         },
         RecordBytes()
             .U32(19)
             .Str(u"/m")
             .Raw({8, 7, 6, 5, 4, 3, 2, 1})
             .Raw({0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11})
             .Get()},
        {"a file of the folder as it is",
         [](CStateSaver& s) {
             // Kind 18: the folder, then the file's name, inode, size, write time and change time,
             // each number 64 bits wide.
             return s.AddFolderWitness(u"/m", {u"a", 0x0102030405060708, 2, 0x1112131415161718, 4});
         },
         RecordBytes()
             .U32(18)
             .Str(u"/m")
             .Str(u"a")
             .Raw({8, 7, 6, 5, 4, 3, 2, 1})
             .Raw({2, 0, 0, 0, 0, 0, 0, 0})
             .Raw({0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11})
             .Raw({4, 0, 0, 0, 0, 0, 0, 0})
             .Get()},
        {"pair",
         [](CStateSaver& s) {
             // Kind 8: path, group, path, group, then three floats. Little-endian IEEE 754 gives
             // 00 00 00 3F for 0.5f, 00 00 80 BF for -1.0f and 00 00 80 3F for 1.0f; group -1 is
             // FF FF FF FF.
             return s.AddComparePair({u"p", 1, u"q", -1, 0.5f, -1.0f, 1.0f});
         },
         {8,   0, 0,    0,    1,    0,    0, 0, 'p', 0,    1, 0, 0,    0,    1, 0, 0,    0,
          'q', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,   0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0x3F}},
        {"pair with the scan that found it: its record comes first, each file with its change time",
         [](CStateSaver& s) {
             // The scan is written as its own kind 10 record before the kind 8 pair. It holds
             // methods, two floats, then each file's four values and its change time; 0x100000000
             // shows that a value above 32 bits is kept whole.
             PairRecord pair{u"p", 1, u"q", 2, -1.0f, 0.5f, -1.0f};
             pair.scan =
                 PairScan{7, 0.75f, 0.25f, {1, 2, 3, 4, 0x1122334455667788ull}, {5, 6, 0x100000000ull, 8, 0}};
             return s.AddComparePair(pair);
         },
         RecordBytes()
             .U32(10)
             .U32(7)
             .F32(0.75f)
             .F32(0.25f)
             .Raw({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                   3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0})
             .Raw({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11})
             .Raw({5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0})
             .Raw({0, 0, 0, 0, 0, 0, 0, 0})
             .U32(8)
             .Str(u"p")
             .U32(1)
             .Str(u"q")
             .U32(2)
             .F32(-1.0f)
             .F32(0.5f)
             .F32(-1.0f)
             .Get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The saver is created before the reset and destroyed before Close.
            CStateSaver saver(m_stateFile, {}, nullptr);
            ASSERT_EQ(m_stateFile.Reset(true), S_OK);
            EXPECT_EQ(c.write(saver), S_OK);
        }
        m_stateFile.Close();
        EXPECT_EQ(Records(), c.expected);
        // 1024 header bytes plus the record.
        EXPECT_EQ(kes::test::ReadBytes(StatePath()).size(), 1024 + c.expected.size());
    }
}

// Each Add refuses an empty path or name with E_INVALIDARG, writes nothing, and logs an entry that
// names the method. A pair is refused if either path is empty, and a witness if either its folder
// or its file name is empty.
TEST_F(StateJobTest, EmptyPathsAreRefusedWithTheirEntries) {
    const struct {
        const char* entry;
        std::function<HResult(CStateSaver&)> write;
    } cases[] = {
        {"CStateSaver::AddComparePath:70 ", [](CStateSaver& s) { return s.AddComparePath(u"", 1, true); }},
        {"CStateSaver::AddCompareFile:91 ", [](CStateSaver& s) { return s.AddCompareFile(u"", 1); }},
        {"CStateSaver::AddCompareCache:111 ", [](CStateSaver& s) { return s.AddCompareCache(u"", 1); }},
        {"CStateSaver::AddAnalyzePath:131 ", [](CStateSaver& s) { return s.AddAnalyzePath(u"", true); }},
        {"CStateSaver::AddAnalyzeFile:151 ", [](CStateSaver& s) { return s.AddAnalyzeFile(u""); }},
        {"CStateSaver::AddAnalyzeData:170 ",
         [](CStateSaver& s) { return s.AddAnalyzeData(Analysis(u"", 0)); }},
        {"CStateSaver::AddComparePair:44 ",
         [](CStateSaver& s) {
             return s.AddComparePair({u"p", 1, u"", 2, 1, 1, 1});
         }},
        {"CStateSaver::AddComparePair:44 ",
         [](CStateSaver& s) {
             return s.AddComparePair({u"", 1, u"q", 2, 1, 1, 1});
         }},
        {"CStateSaver::AddFolderId:1 ",
         [](CStateSaver& s) {
             return s.AddFolderId(u"", {1, 1});
         }},
        {"CStateSaver::AddFolderInDoubt:1 ",
         [](CStateSaver& s) {
             return s.AddFolderInDoubt(u"", {1, 1});
         }},
        {"CStateSaver::AddFolderWitness:1 ",
         [](CStateSaver& s) {
             return s.AddFolderWitness(u"", {u"a", 1, 1, 1, 1});
         }},
        {"CStateSaver::AddFolderWitness:1 ",
         [](CStateSaver& s) {
             return s.AddFolderWitness(u"/m", {u"", 1, 1, 1, 1});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        CStateSaver saver(m_stateFile, {}, nullptr);
        ASSERT_EQ(m_stateFile.Reset(true), S_OK);
        EXPECT_EQ(c.write(saver), E_INVALIDARG);
        m_stateFile.Close();
        EXPECT_TRUE(Records().empty());
        // The bracketed number is E_INVALIDARG printed as a signed 32-bit value.
        EXPECT_NE(Logs().find(std::string(c.entry) + "failed [-2147024809]"), std::string::npos);
    }
}

// A pair's scan record as older files hold it (80 bytes, no change times), which belongs to the pair
// record right after it.
RecordBytes PairScanRecord(RecordBytes bytes) {
    // 4 bytes kind + 4 methods + two 4-byte floats + eight 8-byte values = 80 bytes, the count the
    // cut cases log. The methods value is 2.
    bytes.U32(9).U32(2).F32(0.75f).F32(0.25f);
    for (uint64_t value = 1; value <= 8; ++value) {
        bytes.U64(value);
    }
    return bytes;
}

// The same scan as written now (96 bytes): each file's change time after its write time.
RecordBytes PairScanTimesRecord(RecordBytes bytes) {
    // Two more 8-byte values make 96 bytes; 1 to 5 are the first file's fields and 6 to 10 the
    // second's.
    bytes.U32(10).U32(2).F32(0.75f).F32(0.25f);
    for (uint64_t value = 1; value <= 10; ++value) {
        bytes.U64(value);
    }
    return bytes;
}

TEST_F(StateJobTest, LoaderReadsWellFormedAndMalformedFiles) {
    // 25 groups of 6, 0, 0, 0 make 100 bytes, exactly the block length that result declares.
    Bytes skippedBlock;
    for (int i = 0; i < 25; ++i) {
        skippedBlock.insert(skippedBlock.end(), {6, 0, 0, 0}); // would read as records if not skipped whole
    }
    // `logged`: what the log says was lost (a damaged file is read as far as it goes, never silently).
    constexpr const char* kCut = "CStateLoader::Run:290 failed [-2147467259]";
    // In "every kind", the events show the mark, the result and the pair first, and the three work
    // items are queued last in file order. The empty-path case holds ten records (kinds 1, 2, 3,
    // 5, 6, 7, 8, 4 and two of 18); each is read to its end, so the kind 6 "F" after them is still
    // found.
    const struct {
        const char* name;
        // Record bytes only; Load writes them after the header.
        Bytes records;
        std::vector<std::string> expected;
        // The lost counts in the logs work out as follows. 99, 0 and 0xFFFFFFFF are three unknown
        // 4-byte kinds, 12 bytes. A count of 0xFFFFFFFF leaves its kind, its count and 2 bytes, 10
        // in all. The cut witness is 4 for the kind, 8 for "/m", 6 for "a" and 31 of its 32 bytes,
        // 49 in all.
        const char* logged = nullptr;
    } cases[] = {
        {"folders keep their recurse flag",
         RecordBytes()
             .U32(1)
             .U32(1)
             .U32(2)
             .Str(u"A")
             .U32(1)
             .U32(0)
             .U32(0)
             .Str(u"B")
             .U32(1)
             .U32(7)
             .U32(-1u)
             .Str(u"C")
             .Get(),
         {"queue 0 A g2 r1", "queue 0 B g0 r0", "queue 0 C g-1 r1"}},
        {"every kind; work is queued after the rest",
         RecordBytes()
             .U32(2)
             .U32(3)
             .Str(u"file")
             .U32(3)
             .U32(4)
             .Str(u"done")
             .U32(5)
             .U32(1)
             .Str(u"adir")
             .U32(6)
             .Str(u"afile")
             .U32(7)
             .Str(u"r")
             .U32(112)
             .Raw(Block(9))
             .U32(8)
             .Str(u"p")
             .U32(1)
             .Str(u"q")
             .U32(2)
             .F32(0.5f)
             .F32(-1.0f)
             .F32(0.25f)
             .Get(),
         {"mark done g4", "result r 9-120", "pair p 1 q 2 0.5 -1 0.25", "queue 1 file g3 r0",
          "queue 4 adir g0 r1", "queue 5 afile g0 r0"}},
        {"a pair without groups gets group 0",
         RecordBytes().U32(4).Str(u"p").Str(u"q").F32(0.75f).F32(0.5f).F32(-1.0f).Get(),
         {"pair p 0 q 0 0.75 0.5 -1"}},
        {"other kind values are passed over four bytes at a time",
         RecordBytes().U32(99).U32(0).U32(0xFFFFFFFF).U32(6).Str(u"F").Get(),
         {"queue 5 F g0 r0"},
         "state.dat: 12 bytes that are no record passed over"},
        {"an analysis result of another length is skipped whole",
         RecordBytes().U32(7).Str(u"x").U32(100).Raw(skippedBlock).U32(6).Str(u"F").Get(),
         {"queue 5 F g0 r0"},
         "state.dat: 1 analysis results whose block is not 112 bytes dropped"},
        {"records with an empty path are read to their end and dropped",
         RecordBytes()
             .U32(1)
             .U32(1)
             .U32(1)
             .Str(u"")
             .U32(2)
             .U32(1)
             .Str(u"")
             .U32(3)
             .U32(1)
             .Str(u"")
             .U32(5)
             .U32(0)
             .Str(u"")
             .U32(6)
             .Str(u"")
             .U32(7)
             .Str(u"")
             .U32(112)
             .Raw(Block(1))
             .U32(8)
             .Str(u"p")
             .U32(1)
             .Str(u"")
             .U32(2)
             .F32(1)
             .F32(1)
             .F32(1)
             .U32(4)
             .Str(u"")
             .Str(u"q")
             .F32(1)
             .F32(1)
             .F32(1)
             .U32(18)
             .Str(u"")
             .Str(u"a")
             .Raw(Bytes(32, 1))
             .U32(18)
             .Str(u"/m")
             .Str(u"")
             .Raw(Bytes(32, 1))
             .U32(6)
             .Str(u"F")
             .Get(),
         {"queue 5 F g0 r0"},
         "state.dat: 10 records with an empty path dropped"},
        {"a string running past the end ends the load",
         RecordBytes().U32(6).Str(u"A").U32(6).U32(1000).Raw({'b', 0}).Get(),
         {"queue 5 A g0 r0"},
         kCut},
        {"a count the file can never hold",
         RecordBytes().U32(6).U32(0xFFFFFFFF).Raw({'b', 0}).Get(),
         {},
         "its last 10 bytes dropped"},
        {"a record cut short is dropped",
         RecordBytes().U32(6).Str(u"A").U32(8).Str(u"p").U32(1).Str(u"q").U32(2).F32(0.5f).Get(),
         {"queue 5 A g0 r0"},
         kCut},
        {"a folder's file cut short",
         RecordBytes().U32(6).Str(u"A").U32(18).Str(u"/m").Str(u"a").Raw(Bytes(31, 1)).Get(),
         {"queue 5 A g0 r0"},
         "its last 49 bytes dropped"},
        {"an analysis block cut short",
         RecordBytes().U32(7).Str(u"x").U32(112).Raw(Bytes(50, 1)).Get(),
         {},
         kCut},
        {"a kind cut short",
         RecordBytes().U32(6).Str(u"A").Raw({6, 0}).Get(),
         {"queue 5 A g0 r0"},
         "its last 2 bytes dropped"},
        {"a pair's scan right before the end lost its pair",
         PairScanRecord(RecordBytes().U32(6).Str(u"A")).Get(),
         {"queue 5 A g0 r0"},
         "its last 80 bytes dropped"},
        {"a pair's scan with change times right before the end lost its pair",
         PairScanTimesRecord(RecordBytes().U32(6).Str(u"A")).Get(),
         {"queue 5 A g0 r0"},
         "its last 96 bytes dropped"},
        {"a pair's scan followed by another kind lost its pair",
         PairScanRecord(RecordBytes()).U32(6).Str(u"A").Get(),
         {"queue 5 A g0 r0"},
         "state.dat: 1 pair scans without their pair dropped"},
        {"no records", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string logged = Load(c.records);
        EXPECT_EQ(events.list, c.expected);
        if (c.logged == nullptr) {
            // With nothing lost, the log must not mention state.dat at all.
            EXPECT_EQ(logged.find("state.dat"), std::string::npos) << logged;
        } else {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
    }
}

// The device and inode stat reports for a folder, the FolderId a kind 17 record carries.
FolderId FolderAt(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

RecordBytes& FolderRecord(RecordBytes& records, const std::u16string& folder, const FolderId& id) {
    return records.U32(17).Str(folder).U64(id.device).U64(id.inode);
}

// A file as the save would record it, read here from the disk on its own: its name, inode, size, write
// time (100 ns units since 1601) and change time (ns since 1970).
FolderWitness WitnessAt(const std::string& path) {
    struct stat info {};
    // lstat describes a symbolic link itself, not its target.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    const auto seconds = static_cast<uint64_t>(info.st_mtim.tv_sec);
    // The write time adds 11644473600, the seconds from 1601 to 1970. A write time of 1 s and 500
    // ns gives (1 + 11644473600) × 10000000 + 5 = 116444736010000005.
    return {kes::Utf8ToUtf16(path.substr(path.rfind('/') + 1)), static_cast<uint64_t>(info.st_ino),
            static_cast<uint64_t>(info.st_size),
            (seconds + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100,
            static_cast<uint64_t>(info.st_ctim.tv_sec) * 1000000000ULL +
                static_cast<uint64_t>(info.st_ctim.tv_nsec)};
}

// Kind 18: folder, file name, inode, size, write time, change time.
RecordBytes& WitnessRecord(RecordBytes& records, const std::u16string& folder, const FolderWitness& file) {
    return records.U32(18)
        .Str(folder)
        .Str(file.name)
        .U64(file.inode)
        .U64(file.size)
        .U64(file.writeTime)
        .U64(file.changeTime);
}

// The folder records a save writes for `folder` with these files in it.
RecordBytes& SavedFolderRecords(RecordBytes& records, const std::string& folder,
                                const std::vector<std::string>& files) {
    // The folder's record, then one witness per named file, each read from the disk as it is now.
    const std::u16string name = kes::Utf8ToUtf16(folder);
    FolderRecord(records, name, FolderAt(folder));
    for (const std::string& file : files) {
        WitnessRecord(records, name, WitnessAt(folder + "/" + file));
    }
    return records;
}

// The records of one file of every kind that names one, in the folder `folder`.
RecordBytes EveryRecordOf(RecordBytes records, const std::u16string& file, const std::u16string& other) {
    // Six records that name `file`: a kind 8 pair with it second, a kind 4 pair with it first, a
    // kind 7 result, a kind 3 compared file, a kind 2 compare file and a kind 6 analysis file.
    // These are the six rows everyRow lists and the six the log counts.
    return records.U32(8)
        .Str(other)
        .U32(1)
        .Str(file)
        .U32(2)
        .F32(1)
        .F32(1)
        .F32(1)
        .U32(4)
        .Str(file)
        .Str(other)
        .F32(1)
        .F32(1)
        .F32(1)
        .U32(7)
        .Str(file)
        .U32(112)
        .Raw(Block(1))
        .U32(3)
        .U32(1)
        .Str(file)
        .U32(2)
        .U32(1)
        .Str(file)
        .U32(6)
        .Str(file);
}

// A file deleted since the state was saved (a kill right after Delete, or a removal outside the program)
// must not come back; but a file is deleted only when its folder is the one the scan saw, on the file
// system the scan saw. A drive mounted on a folder that stays when it is unmounted leaves another folder
// there, empty, on another device or (a bind mount) on the same one; another drive mounted in its place
// may show the same device and inode. Their files keep their rows, as do those of a folder that is missing
// altogether, and of a folder the state does not know. Only a file the save recorded on that file system,
// still there as it was, tells that it is the one scanned. An older file knows a folder's device alone, or
// the folder alone: its files keep their rows too.
TEST_F(StateJobTest, AMissingFileLosesItsRowsOnlyInTheFolderTheScanSaw) {
    const std::string music = m_folder + "/music";
    const std::string elsewhere = m_folder + "/elsewhere";
    std::filesystem::create_directory(music);
    std::filesystem::create_directory(elsewhere);
    // Only kept.mp3 is created; gone.mp3 never exists.
    const std::u16string folder = kes::Utf8ToUtf16(music);
    const std::u16string kept = folder + u"/kept.mp3";
    const std::u16string gone = folder + u"/gone.mp3";
    kes::test::WriteBytes(kes::Utf16ToUtf8(kept), {1});
    kes::test::WriteBytes(elsewhere + "/other.mp3", {1, 2});
    // id and keptAsSaved come from the disk now, so when unchanged they match what the load finds.
    const FolderId id = FolderAt(music);
    const FolderWitness keptAsSaved = WitnessAt(Narrow(kept));
    const std::string k = Narrow(kept);
    const std::string g = Narrow(gone);
    // What comes back when all six of gone's records are kept, in the loader's order: pairs,
    // result, mark, then the queued work.
    const std::vector<std::string> everyRow = {"pair " + k + " 1 " + g + " 2 1 1 1",
                                               "pair " + g + " 0 " + k + " 0 1 1 1",
                                               "result " + g + " 1-112",
                                               "mark " + g + " g1",
                                               "queue 1 " + g + " g1 r0",
                                               "queue 5 " + g + " g0 r0"};
    constexpr const char* kDropped = "state.dat: 6 records of files no longer in their folders dropped";
    constexpr const char* kDoubt = "state.dat: 6 records of missing files kept";
    // The records of the save, then its folder records as `more` writes them.
    const auto after = [&](const std::function<void(RecordBytes&)>& more) {
        RecordBytes records = EveryRecordOf(RecordBytes(), gone, kept);
        more(records);
        return records.Get();
    };
    // One field of kept's witness off by one: the file on disk is then not the one saved, so it
    // proves nothing.
    const auto changed = [&](const std::function<void(FolderWitness&)>& change) {
        FolderWitness witness = keptAsSaved;
        change(witness);
        return after([&](RecordBytes& r) { WitnessRecord(FolderRecord(r, folder, id), folder, witness); });
    };
    const struct {
        const char* name;
        Bytes records;
        std::vector<std::string> expected;
        const char* logged;
    } cases[] = {
        {"the folder the scan saw, another file of it there as it was: deleted",
         after([&](RecordBytes& r) { WitnessRecord(FolderRecord(r, folder, id), folder, keptAsSaved); }),
         {},
         kDropped},
        {"the folder comes first",
         [&] {
             // Folder records before the file records; the load finds them either way.
             RecordBytes first;
             WitnessRecord(FolderRecord(first, folder, id), folder, keptAsSaved);
             return EveryRecordOf(first, gone, kept).Get();
         }(),
         {},
         kDropped},
        {"the missing file was the folder's only file the save saw: another file of the same file system "
         "tells",
         after([&](RecordBytes& r) {
             // gone's own witness cannot prove anything, since gone is missing. other.mp3,
             // recorded with elsewhere's real id, shows that the same file system is there.
             WitnessRecord(FolderRecord(r, folder, id), folder, {u"gone.mp3", 1, 1, 1, 1});
             SavedFolderRecords(r, elsewhere, {"other.mp3"});
         }),
         {},
         kDropped},
        {"the same device and inode, but the other file is not the one saved: another drive in its place",
         changed([](FolderWitness& w) { ++w.inode; }), everyRow, kDoubt},
        {"another drive's file of the same name and size", changed([](FolderWitness& w) { ++w.writeTime; }),
         everyRow, kDoubt},
        {"another drive's copy with the write time kept", changed([](FolderWitness& w) { ++w.changeTime; }),
         everyRow, kDoubt},
        {"another drive's file of another size", changed([](FolderWitness& w) { ++w.size; }), everyRow,
         kDoubt},
        {"no other file there: the missing one is all the save saw", after([&](RecordBytes& r) {
             // The only witness names the missing file itself.
             WitnessRecord(FolderRecord(r, folder, id), folder, {u"gone.mp3", 1, 1, 1, 1});
         }),
         everyRow, kDoubt},
        {"a file of another folder of another file system proves nothing here", after([&](RecordBytes& r) {
             // elsewhere's record claims another device, so its witness, though true of the file,
             // proves nothing for music.
             FolderRecord(r, folder, id);
             FolderRecord(r, kes::Utf8ToUtf16(elsewhere), {id.device + 1, FolderAt(elsewhere).inode});
             WitnessRecord(r, kes::Utf8ToUtf16(elsewhere), WitnessAt(elsewhere + "/other.mp3"));
         }),
         everyRow, kDoubt},
        {"a file whose folder is not the one saved proves nothing", after([&](RecordBytes& r) {
             // elsewhere's recorded inode is off by one, so its folder is not the one saved.
             FolderRecord(r, folder, id);
             FolderRecord(r, kes::Utf8ToUtf16(elsewhere), {id.device, FolderAt(elsewhere).inode + 1});
             WitnessRecord(r, kes::Utf8ToUtf16(elsewhere), WitnessAt(elsewhere + "/other.mp3"));
         }),
         everyRow, kDoubt},
        {"a file named without its folder's record proves nothing", after([&](RecordBytes& r) {
             // No kind 17 record for elsewhere, only its witness.
             FolderRecord(r, folder, id);
             WitnessRecord(r, kes::Utf8ToUtf16(elsewhere), WitnessAt(elsewhere + "/other.mp3"));
         }),
         everyRow, kDoubt},
        {"another folder at its path on the same device: an unmounted bind mount", after([&](RecordBytes& r) {
             // Same device, another inode: the empty folder an unmounted bind mount leaves behind.
             WitnessRecord(FolderRecord(r, folder, {id.device, id.inode + 1}), folder, keptAsSaved);
         }),
         everyRow, kDoubt},
        {"the folder is on another device now: an unmounted drive", after([&](RecordBytes& r) {
             // Device off by one: the folder at that path is on another device now.
             WitnessRecord(FolderRecord(r, folder, {id.device + 1, id.inode}), folder, keptAsSaved);
         }),
         everyRow, kDoubt},
        {"no folder known at its path", after([&](RecordBytes& r) {
             // The folder record and witness name music/other, not the folder gone is in.
             WitnessRecord(FolderRecord(r, folder + u"/other", id), folder + u"/other", keptAsSaved);
         }),
         everyRow, kDoubt},
        {"a file of the previous version knows the folder alone",
         after([&](RecordBytes& r) { FolderRecord(r, folder, id); }), everyRow, kDoubt},
        {"an older file knows the device alone",
         after([&](RecordBytes& r) { r.U32(16).Str(folder).U64(id.device); }), everyRow, kDoubt},
        {"the folder is missing: an unplugged drive",
         EveryRecordOf(RecordBytes(), u"/no-such-drive-kes/a.mp3", kept)
             .U32(17)
             .Str(u"/no-such-drive-kes")
             .U64(id.device)
             .U64(id.inode)
             .Get(),
         {"pair " + k + " 1 /no-such-drive-kes/a.mp3 2 1 1 1",
          "pair /no-such-drive-kes/a.mp3 0 " + k + " 0 1 1 1", "result /no-such-drive-kes/a.mp3 1-112",
          "mark /no-such-drive-kes/a.mp3 g1", "queue 1 /no-such-drive-kes/a.mp3 g1 r0",
          "queue 5 /no-such-drive-kes/a.mp3 g0 r0"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string logged = Load(c.records);
        EXPECT_EQ(events.list, c.expected);
        if (c.logged != nullptr) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
        // No case may be counted as an empty path or as bytes that are no record.
        EXPECT_EQ(logged.find("empty path"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("no record"), std::string::npos) << logged;
    }
    // Not damage: the file is not kept aside.
    CStateSaver saver(m_stateFile, All(), &window);
    EXPECT_EQ(saver.Run(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.1"));
}

// A folder is written while a file the state names in it is there, and never while none is: a save made
// with the drive unmounted does not make its folder look like the one the scan saw. A damaged path whose
// name is no file name (U+0000, "." or "..") would find the folder itself: it proves nothing either.
TEST_F(StateJobTest, AFolderIsWrittenOnlyWhileItsFilesAreThere) {
    const std::string here = m_folder + "/here";
    const std::string empty = m_folder + "/mountpoint";
    std::filesystem::create_directory(here);
    std::filesystem::create_directory(empty);
    const std::u16string emptyFolder = kes::Utf8ToUtf16(empty);
    const std::u16string a = kes::Utf8ToUtf16(here) + u"/a.mp3";
    const std::u16string b = kes::Utf8ToUtf16(here) + u"/b.mp3";
    // top and sub name files under the empty folder; neither is created.
    const std::u16string top = emptyFolder + u"/top.mp3";
    const std::u16string sub = emptyFolder + u"/sub/deep.mp3";
    kes::test::WriteBytes(Narrow(a), {1});
    kes::test::WriteBytes(Narrow(b), {1});
    // Pairs: a with b (both present), top with sub (both missing), and top with a.
    results.pairs = {{a, 1, b, 2, 1, 1, 1}, {top, 1, sub, 2, 1, 1, 1}, {top, 1, a, 2, 1, 1, 1}};
    // The explicit length 1 keeps the lone NUL, where a plain literal would give an empty string;
    // u"\0x.mp3" is 6 units for the same reason.
    for (const std::u16string& name : {std::u16string(u"\0", 1), std::u16string(u"\0x.mp3", 6),
                                       std::u16string(u"."), std::u16string(u"..")}) {
        results.pairs.push_back({emptyFolder + u"/" + name, 1, top, 2, 1, 1, 1});
    }
    analysis.results = {Analysis(top, 3)};
    comparer.compared = {{top, 1}};
    {
        // Braces end the saver before the file is read back.
        CStateSaver saver(m_stateFile, All(), &window);
        EXPECT_EQ(saver.Run(), S_OK);
    }
    // Every pair here has groups 1 and 2.
    const auto pairBytes = [](RecordBytes& bytes, const PairRecord& pair) {
        bytes.U32(8).Str(pair.path1).U32(1).Str(pair.path2).U32(2).F32(1).F32(1).F32(1);
    };
    // Expected order: pairs, the analysis result, the compared file, then the folder records.
    RecordBytes expected;
    for (const PairRecord& pair : results.pairs) {
        pairBytes(expected, pair);
    }
    expected.U32(7).Str(top).U32(112).Raw(Block(3)).U32(3).U32(1).Str(top);
    // Only "here" is written, with its two files; neither the empty folder nor the damaged names
    // under it get a folder record.
    SavedFolderRecords(expected, here, {"a.mp3", "b.mp3"});
    EXPECT_EQ(Records(), expected.Get()) << "one folder, the one whose files are there, with them";

    // b is deleted: its folder is the one the scan saw, so its pair goes; the other folder is still empty.
    std::filesystem::remove(Narrow(b));
    Events restoredEvents;
    FakeComparer table(restoredEvents);
    FakeResults view(restoredEvents);
    FakeAnalysis analysisView(restoredEvents);
    // The loader has no workers and no ignore lists.
    CStateLoader loader(m_stateFile, {nullptr, &table, &view, &analysisView}, &window);
    ASSERT_EQ(loader.Run(), S_OK);
    // Only (a, b) goes. Pairs with top, sub or the damaged names stay, since their folder was
    // never written.
    EXPECT_EQ(view.added, std::vector<PairRecord>(results.pairs.begin() + 1, results.pairs.end()));
    EXPECT_EQ(analysisView.added, analysis.results);
    // top comes back as compared in group 1.
    EXPECT_EQ(table.marked, comparer.compared);
}

// A missing file met early makes the load read the rest of the file ahead for the folder records, then
// go on from where it was. Cut anywhere, the file restores exactly the records before the cut; the missing
// file's pair goes only when the folder's records after it survived; and a cut inside a record is damage.
TEST_F(StateJobTest, ACutAnywhereAfterAMissingFileRestoresWhatCameBefore) {
    const std::string music = m_folder + "/music";
    std::filesystem::create_directory(music);
    const std::u16string kept = kes::Utf8ToUtf16(music) + u"/kept.mp3";
    const std::u16string gone = kes::Utf8ToUtf16(music) + u"/gone.mp3";
    kes::test::WriteBytes(Narrow(kept), {1});
    RecordBytes records;
    // The pair names kept and gone; gone is never created.
    records.U32(8).Str(kept).U32(1).Str(gone).U32(2).F32(1).F32(1).F32(1);
    // ends[0] is where the pair ends, and ends[1] to ends[8] are where each result ends.
    std::vector<size_t> ends = {records.Get().size()};
    constexpr int kResults = 8;
    for (int i = 0; i < kResults; ++i) {
        // Results for kept, which exists, so none of them is dropped for a missing file.
        records.U32(7).Str(kept).U32(112).Raw(Block(static_cast<uint8_t>(i)));
        ends.push_back(records.Get().size());
    }
    // folderEnd lies between the kind 17 record and kept's witness, the last record.
    FolderRecord(records, kes::Utf8ToUtf16(music), FolderAt(music));
    const size_t folderEnd = records.Get().size();
    const Bytes whole = WitnessRecord(records, kes::Utf8ToUtf16(music), WitnessAt(Narrow(kept))).Get();
    // Every length from 0 to the whole file.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        results.added.clear();
        analysis.added.clear();
        m_stateFile.Close();
        WriteState(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // The report receives what the load lost, and Take hands it over.
        CStateDamageReport report;
        CStateLoader loader(m_stateFile, All(), &window);
        loader.ReportTo(&report);
        ASSERT_EQ(loader.Run(), S_OK);
        // The pair is restored once it is whole, until the witness is whole too. At cut ==
        // whole.size() it goes; at folderEnd the folder record alone proves nothing, so it stays.
        const size_t pairs = cut >= ends[0] && cut < whole.size() ? 1 : 0;
        ASSERT_EQ(results.added.size(), pairs);
        // Every result ending within the cut is restored in order, result i with seed i.
        ASSERT_EQ(analysis.added.size(),
                  static_cast<size_t>(
                      std::count_if(ends.begin() + 1, ends.end(), [&](size_t end) { return end <= cut; })));
        for (size_t i = 0; i < analysis.added.size(); ++i) {
            ASSERT_EQ(analysis.added[i], Analysis(kept, static_cast<uint8_t>(i)));
        }
        // A cut on a record boundary loses nothing and reports nothing; a cut inside a record is
        // reported as damage.
        const bool atABoundary = cut == 0 || cut == whole.size() || cut == folderEnd ||
                                 std::find(ends.begin(), ends.end(), cut) != ends.end();
        ASSERT_EQ(report.Take().has_value(), !atABoundary);
    }
}

// What a start restores from a state saved with the files of `folder` there.
struct RestoredRows {
    std::vector<PairRecord> pairs;
    std::vector<StateAnalysisData> results;
    std::vector<std::pair<std::u16string, int32_t>> marks;
    // A load's rows are compared field by field with the defaulted ==.
    bool operator==(const RestoredRows&) const = default;
};

// An unmounted drive or bind mount, played without a mount: the folder moved away and an empty one made
// at its path, as a mount point left behind is another folder on the same device. Its rows stay through
// two starts and a save made meanwhile, and all come back with the folder; a file deleted from the folder
// itself, or every file of it, still loses its rows.
TEST_F(StateJobTest, AFolderReplacedByAnotherAtItsPathKeepsItsRows) {
    const std::string music = m_folder + "/music";
    const std::string away = m_folder + "/music.away";
    std::filesystem::create_directories(music + "/sub");
    const std::u16string folder = kes::Utf8ToUtf16(music);
    const std::u16string a = folder + u"/a.mp3";
    const std::u16string b = folder + u"/b.mp3";
    const std::u16string c = folder + u"/sub/c.mp3";
    const std::u16string d = folder + u"/sub/d.mp3";
    // Two files at the top and two in sub.
    for (const std::u16string* file : {&a, &b, &c, &d}) {
        kes::test::WriteBytes(Narrow(*file), {1});
    }
    // Pairs: a with b, c with d, a with c. Results are for a and c, and the marks for b and d.
    const RestoredRows all{{{a, 1, b, 1, 1, 1, 1}, {c, 1, d, 1, 1, 1, 1}, {a, 1, c, 1, 1, 1, 1}},
                           {Analysis(a, 1), Analysis(c, 2)},
                           {{b, 1}, {d, 1}}};
    // Each save shows `shown` through fresh fakes, with no workers and no window.
    const auto save = [&](const RestoredRows& shown) {
        Events saved;
        FakeResults view(saved);
        FakeAnalysis analysisView(saved);
        FakeComparer table(saved);
        view.pairs = shown.pairs;
        analysisView.results = shown.results;
        table.compared = shown.marks;
        CStateSaver saver(m_stateFile, {nullptr, &table, &view, &analysisView}, nullptr);
        EXPECT_EQ(saver.Run(), S_OK);
    };
    // Each load returns what fresh fakes received.
    const auto load = [&] {
        Events loaded;
        FakeResults view(loaded);
        FakeAnalysis analysisView(loaded);
        FakeComparer table(loaded);
        CStateLoader loader(m_stateFile, {nullptr, &table, &view, &analysisView}, nullptr);
        EXPECT_EQ(loader.Run(), S_OK);
        return RestoredRows{view.added, analysisView.added, table.marked};
    };
    save(all);
    // Rename, then recreate: an empty folder at the same path on the same device, with another
    // inode.
    std::filesystem::rename(music, away);
    std::filesystem::create_directory(music);
    EXPECT_EQ(load(), all) << "first start without the folder";
    // A save while the real folder is away and none of its files can be found.
    save(all);
    EXPECT_EQ(load(), all) << "second start without the folder";
    // The real folder comes back with the inode it had when saved.
    std::filesystem::remove(music);
    std::filesystem::rename(away, music);
    EXPECT_EQ(load(), all) << "the folder is back";

    // Saved with the folder present, so its folder and files are written.
    save(all);
    std::filesystem::remove(Narrow(b));
    // b's pair and mark go; a with c, c with d and both results stay.
    EXPECT_EQ(load(), (RestoredRows{{all.pairs[1], all.pairs[2]}, all.results, {{d, 1}}})) << "b deleted";
    save(all);
    // With a and b gone the top holds no file, yet a's pair with c and a's result still go. Only c
    // with d, c's result and d's mark remain.
    std::filesystem::remove(Narrow(a));
    EXPECT_EQ(load(), (RestoredRows{{all.pairs[1]}, {all.results[1]}, {{d, 1}}})) << "the folder emptied";
}

// The same with real mounts, where the system allows them: a drive (a tmpfs) and a bind mount of a folder
// of the same file system, each with pairs at its top level and in a subfolder. Unmounted, every pair is
// restored, through two starts and a save made meanwhile; mounted again, every pair is back, and a file
// deleted from it loses its pair.
TEST_F(StateJobTest, AnUnmountedDriveOrBindMountKeepsItsPairs) {
    const std::string point = m_folder + "/mnt";
    const std::string store = m_folder + "/store";
    std::filesystem::create_directory(point);
    std::filesystem::create_directory(store);
    // Pairs at the mount point's top level and in its sub folder.
    const std::u16string top1 = kes::Utf8ToUtf16(point) + u"/a.mp3";
    const std::u16string top2 = kes::Utf8ToUtf16(point) + u"/b.mp3";
    const std::u16string sub1 = kes::Utf8ToUtf16(point) + u"/sub/c.mp3";
    const std::u16string sub2 = kes::Utf8ToUtf16(point) + u"/sub/d.mp3";
    const std::vector<PairRecord> pairs = {
        {top1, 1, top2, 1, 1, 1, 1}, {sub1, 1, sub2, 1, 1, 1, 1}, {top1, 1, sub1, 1, 1, 1, 1}};
    const struct {
        const char* name;
        std::function<bool()> mount;
    } cases[] = {
        {"a drive", [&] { return ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") == 0; }},
        {"a bind mount of the same file system",
         [&] { return ::mount(store.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0; }},
    };
    std::string unmountable;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda returns a bit set of failed steps, or kNoMountNamespace when the mount is
        // refused.
        const int failed = kes::test::InMountNamespace([&] {
            const auto load = [&] {
                Events loaded;
                FakeResults view(loaded);
                CStateLoader loader(m_stateFile, {nullptr, nullptr, &view, nullptr}, nullptr);
                loader.Run();
                return view.added;
            };
            const auto save = [&](const std::vector<PairRecord>& shown) {
                Events saved;
                FakeResults view(saved);
                view.pairs = shown;
                CStateSaver saver(m_stateFile, {nullptr, nullptr, &view, nullptr}, nullptr);
                return saver.Run() == S_OK;
            };
            // A refused mount ends the case early and marks it as skipped.
            if (!c.mount()) {
                return kes::test::kNoMountNamespace;
            }
            // The files are created inside the mounted file system.
            std::filesystem::create_directory(point + "/sub");
            for (const std::u16string* file : {&top1, &top2, &sub1, &sub2}) {
                kes::test::WriteBytes(Narrow(*file), {1});
            }
            // Failed-step bits: 1 first save, 2 unmounted load, 4 unmounted save, 8 the load after
            // it, 16 remount, 32 mounted load, 64 load with b.mp3 missing, 128 and 256 saves, 512
            // the final load.
            int steps = save(pairs) ? 0 : 1;
            ::umount(point.c_str());
            steps |= load() == pairs ? 0 : 2;
            steps |= save(pairs) ? 0 : 4; // while unmounted
            steps |= load() == pairs ? 0 : 8;
            steps |= c.mount() ? 0 : 16;
            steps |= load() == pairs ? 0 : 32;
            std::filesystem::remove(Narrow(top2));
            steps |= load() == pairs ? 0 : 64; // b.mp3 is missing, but no save saw the folder with its files
            steps |= save(pairs) ? 0 : 128;
            kes::test::WriteBytes(Narrow(top2), {1});
            // b.mp3 is written back, so this save sees all four files.
            steps |= save(pairs) ? 0 : 256;
            std::filesystem::remove(Narrow(top2));
            // Only the pair naming b.mp3 goes.
            steps |= load() == std::vector<PairRecord>{pairs[1], pairs[2]} ? 0 : 512;
            ::umount(point.c_str());
            return steps;
        });
        if (failed == kes::test::kNoMountNamespace) {
            unmountable += std::string(unmountable.empty() ? "" : ", ") + c.name;
            continue;
        }
        EXPECT_EQ(failed, 0) << "failed steps (bits)";
        // A bind mount writes into store, so store is emptied before the next case.
        std::filesystem::remove_all(store);
        std::filesystem::create_directory(store);
    }
    // The cases that could mount have already run; the test is marked skipped only after them.
    if (!unmountable.empty()) {
        GTEST_SKIP() << "not mountable here: " << unmountable;
    }
}

// The ignore lists are written at once, the state a little later: a kill in between leaves an ignored
// pair or file in "state.dat", and the restore leaves it out (so the next save drops it for good).
TEST_F(StateJobTest, WhatTheIgnoreListsHoldIsNotRestored) {
    // The pair is stored in the other order, b then a.
    ignores.pairs = {{u"/m/b.mp3", u"/m/a.mp3"}};
    ignores.files = {u"/m/y.wav"};
    // Three of the five records are ignored: the kind 8 pair a with b, the kind 4 pair b with a,
    // and y.wav's result. a with c and x.wav's result stay, and Block(2) prints as 2-113.
    const std::string logged = Load(RecordBytes()
                                        .U32(8)
                                        .Str(u"/m/a.mp3")
                                        .U32(1)
                                        .Str(u"/m/b.mp3")
                                        .U32(2)
                                        .F32(1)
                                        .F32(1)
                                        .F32(1)
                                        .U32(4)
                                        .Str(u"/m/b.mp3")
                                        .Str(u"/m/a.mp3")
                                        .F32(1)
                                        .F32(1)
                                        .F32(1)
                                        .U32(8)
                                        .Str(u"/m/a.mp3")
                                        .U32(1)
                                        .Str(u"/m/c.mp3")
                                        .U32(2)
                                        .F32(1)
                                        .F32(1)
                                        .F32(1)
                                        .U32(7)
                                        .Str(u"/m/y.wav")
                                        .U32(112)
                                        .Raw(Block(1))
                                        .U32(7)
                                        .Str(u"/m/x.wav")
                                        .U32(112)
                                        .Raw(Block(2))
                                        .Get());
    EXPECT_EQ(events.list,
              (std::vector<std::string>{"pair /m/a.mp3 1 /m/c.mp3 2 1 1 1", "result /m/x.wav 2-113"}));
    EXPECT_NE(logged.find("state.dat: 3 records of ignored pairs and files dropped"), std::string::npos);
    // Not damage: the file is not kept aside.
    CStateSaver saver(m_stateFile, All(), &window);
    EXPECT_EQ(saver.Run(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.1"));
}

// A record is damage before it is anything else: a pair whose second path is lost counts as damage (and
// the file is kept aside), even when its first path names a deleted file.
TEST_F(StateJobTest, ARecordIsJudgedDamagedBeforeItsFilesAreLookedAt) {
    const std::u16string gone = kes::Utf8ToUtf16(m_folder) + u"/gone.mp3";
    kes::test::WriteBytes(m_folder + "/kept.mp3", {1});
    // Folder records that would drop gone's rows if the pairs were whole.
    RecordBytes folderRecords;
    SavedFolderRecords(folderRecords, m_folder, {"kept.mp3"});
    // Three pairs joining gone with an empty path, in kind 8 and kind 4 forms.
    const std::string logs = Load(RecordBytes()
                                      .U32(8)
                                      .Str(gone)
                                      .U32(1)
                                      .Str(u"")
                                      .U32(2)
                                      .F32(1)
                                      .F32(1)
                                      .F32(1)
                                      .U32(4)
                                      .Str(gone)
                                      .Str(u"")
                                      .F32(1)
                                      .F32(1)
                                      .F32(1)
                                      .U32(8)
                                      .Str(u"")
                                      .U32(1)
                                      .Str(gone)
                                      .U32(2)
                                      .F32(1)
                                      .F32(1)
                                      .F32(1)
                                      .Raw(folderRecords.Get())
                                      .Get());
    // Nothing restored; all three are counted as empty paths and none as missing files.
    EXPECT_TRUE(events.list.empty());
    EXPECT_NE(logs.find("state.dat: 3 records with an empty path dropped"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("no longer in their folders"), std::string::npos) << logs;
    CStateSaver saver(m_stateFile, All(), &window);
    EXPECT_EQ(saver.Run(), S_OK);
    // Empty paths are damage, so the save keeps the file aside.
    EXPECT_TRUE(std::filesystem::exists(StatePath() + ".damaged.1"));
}

// A pair's scan belongs to the pair record right after it. When that record is lost (damaged, passed
// over, of another kind), the scan must not stick to a later pair that has none: it would judge that pair
// by another pair's files and compare methods.
TEST_F(StateJobTest, APairsScanGoesOnlyToTheRecordRightAfterIt) {
    // A kind 8 pair of path1 with "q", in groups 1 and 2.
    const auto pair = [](RecordBytes& bytes, const char16_t* path1) -> RecordBytes& {
        return bytes.U32(8).Str(path1).U32(1).Str(u"q").U32(2).F32(1).F32(1).F32(1);
    };
    const struct {
        const char* name;
        std::function<void(RecordBytes&)> between;
        // The methods the last pair, "p", is restored with; every other pair restored has none.
        uint32_t methods;
    } cases[] = {
        {"nothing between: the scan is the pair's", [](RecordBytes&) {}, 2},
        {"bytes that are no record", [](RecordBytes& b) { b.U32(99).U32(0xFFFFFFFF); }, 0},
        {"a record of another kind", [](RecordBytes& b) { b.U32(6).Str(u"f"); }, 0},
        {"a pair without groups", [](RecordBytes& b) { b.U32(4).Str(u"x").Str(u"y").F32(1).F32(1).F32(1); },
         0},
        {"a damaged pair", [&](RecordBytes& b) { pair(b, u""); }, 0},
        {"an ignored pair", [&](RecordBytes& b) { pair(b, u"ignored"); }, 0},
    };
    // Only the last case holds a pair that matches this list.
    ignores.pairs = {{u"ignored", u"q"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is the scan, what comes between, then pair p.
        RecordBytes bytes = PairScanRecord(RecordBytes());
        c.between(bytes);
        pair(bytes, u"p");
        results.added.clear();
        Load(bytes.Get());
        ASSERT_FALSE(results.added.empty());
        EXPECT_EQ(results.added.back().path1, u"p");
        // Every pair except p has methods 0, and p gets the scan's 2 only when nothing came
        // between.
        for (const PairRecord& added : results.added) {
            EXPECT_EQ(added.scan.methods, added.path1 == u"p" ? c.methods : 0u) << Narrow(added.path1);
        }
    }
}

// Both forms of a pair's scan load: the older one (kind 9) with no change times, which the results judge
// as not known, and the one written now with them.
TEST_F(StateJobTest, APairsScanLoadsWithOrWithoutChangeTimes) {
    // A kind 8 pair of p and q after the given records.
    const auto pair = [](RecordBytes bytes) {
        return bytes.U32(8).Str(u"p").U32(1).Str(u"q").U32(2).F32(1).F32(1).F32(1).Get();
    };
    const struct {
        const char* name;
        Bytes records;
        PairScan scan;
    } cases[] = {
        {"older form",
         pair(PairScanRecord(RecordBytes())),
         {2, 0.75f, 0.25f, {1, 2, 3, 4, 0}, {5, 6, 7, 8, 0}}},
        {"with change times",
         pair(PairScanTimesRecord(RecordBytes())),
         {2, 0.75f, 0.25f, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}},
    };
    // The older scan comes back with 0 as each file's change time. The newer one gives the first
    // file 1 to 5 and the second 6 to 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.added.clear();
        const std::string logged = Load(c.records);
        ASSERT_EQ(results.added.size(), 1u);
        EXPECT_EQ(results.added[0].scan, c.scan);
        EXPECT_EQ(logged.find("state.dat"), std::string::npos) << logged;
    }
}

// What a load dropped is not lost with the next save: the file read is kept aside once, at the load, as a
// copy the user is told of with what could not be read; "state.dat" stays as it was until a save
// replaces it.
TEST_F(StateJobTest, AFileThatLostRecordsIsKeptAsideAndTold) {
    // Kind 6 "A", then an 80-byte scan with nothing after it.
    const RecordBytes cutAfterAScan = PairScanRecord(RecordBytes().U32(6).Str(u"A"));
    // Worked counts: the first case loses one empty-path record and 10 bytes of the cut pair (kind
    // 4, count 4, "p" 2). 99 is 4 bytes that are no record. The 2000 'x' bytes are no state file
    // at all, so they are unreadable with no counts.
    const struct {
        const char* name;
        Bytes records;
        StateDamage told;
    } cases[] = {
        {"an empty path and a record cut short",
         RecordBytes().U32(6).Str(u"A").U32(6).Str(u"").U32(8).Str(u"p").Get(),
         {false, 1, 10, {}, false}},
        {"bytes that are no record", RecordBytes().U32(99).U32(6).Str(u"A").Get(), {false, 0, 4, {}, false}},
        {"a cut right after a pair's scan", cutAfterAScan.Get(), {false, 0, 80, {}, false}},
        {"no state file at all", Bytes(2000, 'x'), {true, 0, 0, {}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(StatePath() + ".damaged.1");
        m_stateFile.Close();
        // The header is added unless the case is unreadable.
        Bytes original = c.told.unreadable ? c.records : kes::test::StateHeader();
        if (!c.told.unreadable) {
            original.insert(original.end(), c.records.begin(), c.records.end());
        }
        kes::test::WriteBytes(StatePath(), original);
        CStateDamageReport report;
        {
            CStateLoader loader(m_stateFile, All(), &window);
            loader.ReportTo(&report);
            EXPECT_EQ(loader.Run(), S_OK);
        }
        const std::string copy = StatePath() + ".damaged.1";
        // The copy is made at the load, and state.dat is left untouched.
        EXPECT_EQ(kes::test::ReadBytes(copy), original);
        EXPECT_EQ(kes::test::ReadBytes(StatePath()), original);
        const std::optional<StateDamage> told = report.Take();
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->unreadable, c.told.unreadable);
        EXPECT_EQ(told->records, c.told.records);
        EXPECT_EQ(told->bytes, c.told.bytes);
        EXPECT_EQ(told->copy, kes::Utf8ToUtf16(copy));
        EXPECT_FALSE(told->inPlace);
        EXPECT_FALSE(report.Take().has_value()) << "told once";

        // The save after a reported load makes no second copy and logs nothing about damage.
        const size_t logBefore = Logs().size();
        {
            CStateSaver saver(m_stateFile, All(), &window);
            EXPECT_EQ(saver.Run(), S_OK);
        }
        EXPECT_EQ(kes::test::ReadBytes(copy), original);
        EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.2")) << "kept once";
        EXPECT_EQ(Logs().substr(logBefore).find("damaged"), std::string::npos);
    }
}

// A whole file, and one whose rows were left out for their own reasons (ignored, deleted), is no damage:
// nothing is told and nothing kept aside.
TEST_F(StateJobTest, AWholeFileIsNotToldAsDamaged) {
    // Three files: none, one record, and one result for an ignored file.
    ignores.files = {u"/m/y.wav"};
    for (const Bytes& records : {Bytes{}, RecordBytes().U32(6).Str(u"A").Get(),
                                 RecordBytes().U32(7).Str(u"/m/y.wav").U32(112).Raw(Block(1)).Get()}) {
        m_stateFile.Close();
        WriteState(records);
        CStateDamageReport report;
        CStateLoader loader(m_stateFile, All(), &window);
        loader.ReportTo(&report);
        EXPECT_EQ(loader.Run(), S_OK);
        EXPECT_FALSE(report.Take().has_value());
        EXPECT_FALSE(std::filesystem::exists(StatePath() + ".damaged.1"));
    }
}

TEST_F(StateJobTest, SaveAndLoadRoundTrip) {
    workers.pending = {{StateWorkKind::ComparePath, u"/music/with subfolders", 2, true},
                       {StateWorkKind::ComparePath, u"/music/flat", 0, false},
                       {StateWorkKind::AnalyzePath, u"/music/analyse", 0, true},
                       {StateWorkKind::AnalyzePath, u"/music/analyse flat", 0, false},
                       {StateWorkKind::AnalyzeFile, u"/music/a.flac", 0, false}};
    for (int i = 0; i < 200; ++i) {
        // \xdcff in a u"" literal is the single code unit 0xDCFF, an unpaired surrogate, so the
        // paths must come back as the same raw UTF-16 units. Groups run 0 to 3.
        workers.pending.push_back({StateWorkKind::CompareFile,
                                   u"/music/f" + kes::Utf8ToUtf16(std::to_string(i)) + u"\u00e9\xdcff.mp3",
                                   i % 4, false});
    }
    comparer.compared = {{u"/music/c1.mp3", 1}, {u"/music/c2.mp3", 3}};
    // 500 pairs with groups 0 to 2.
    for (int i = 0; i < 500; ++i) {
        results.pairs.push_back({u"/p/" + kes::Utf8ToUtf16(std::to_string(i)), i % 3, u"/q/\u4e2d", 1,
                                 static_cast<float>(i) / 500.0f, -1.0f, 0.5f});
        // Pairs restored from an older file know no scan; the others keep theirs.
        if (i % 2 == 0) {
            const auto n = static_cast<uint64_t>(i);
            // methods runs 1 to 15, and ~n and n << 40 use the full 64 bits.
            results.pairs.back().scan = PairScan{static_cast<uint32_t>(1 + i % 15),
                                                 0.5f,
                                                 0.25f,
                                                 {n, n + 1, n + 2, n + 3, n * 1'000'000'007 + 1},
                                                 {~n, n << 40, 0, 9, 0}};
        }
    }
    analysis.results = {Analysis(u"/music/x.wav", 1), Analysis(u"/music/y.wav", 2)};

    {
        CStateSaver saver(m_stateFile, All(), &window);
        // Start runs the save on its own thread; Wait and GetResult collect the outcome.
        ASSERT_EQ(saver.Start(), S_OK);
        saver.Wait();
        EXPECT_EQ(saver.GetResult(), S_OK);
        EXPECT_TRUE(saver.IsDone());
        // The save stopped the pool once and handed it this saver.
        EXPECT_EQ(workers.stops, 1);
        EXPECT_EQ(workers.stoppedWith, &saver);
    }
    EXPECT_FALSE(std::filesystem::exists(StatePath() + ".tmp")) << "committed when the save ends";

    Events restoredEvents;
    FakeWorkers pool(restoredEvents);
    FakeComparer table(restoredEvents);
    FakeResults view(restoredEvents);
    FakeAnalysis analysisView(restoredEvents);
    CStateLoader loader(m_stateFile, {&pool, &table, &view, &analysisView}, &window);
    ASSERT_EQ(loader.Start(), S_OK);
    loader.Wait();
    EXPECT_EQ(loader.GetResult(), S_OK);

    // The workers hand their items in any order; each arrives whole.
    auto sorted = [](std::vector<StateWorkItem> items) {
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        return items;
    };
    EXPECT_EQ(sorted(pool.queued), sorted(workers.pending));
    // Marks, pairs and results come back in the order they were saved.
    EXPECT_EQ(table.marked, comparer.compared);
    EXPECT_EQ(view.added, results.pairs);
    EXPECT_EQ(analysisView.added, analysis.results);
}

// A save while the pool runs on writes what it still holds without stopping it; a file among that work is
// not written as compared too, though it was compared by the time the marks were read, so a restore
// compares it again rather than passing over it with pairs missing.
TEST_F(StateJobTest, ASaveWhileThePoolRunsKeepsItsUnfinishedWork) {
    // running.mp3 is both still pending and already compared.
    workers.pending = {{StateWorkKind::CompareFile, u"/music/running.mp3", 1, false},
                       {StateWorkKind::ComparePath, u"/music/later", 2, true},
                       {StateWorkKind::AnalyzeFile, u"/music/a.flac", 0, false}};
    comparer.compared = {{u"/music/done.mp3", 1}, {u"/music/running.mp3", 1}};
    results.pairs = {{u"/music/done.mp3", 1, u"/music/b.mp3", 2, 1, 1, 1}};
    {
        CStateSaver saver(m_stateFile, All(), &window);
        // WhilePoolRuns makes the save take the unfinished work instead of stopping the pool.
        saver.WhilePoolRuns();
        EXPECT_EQ(saver.Run(), S_OK);
        EXPECT_EQ(workers.stops, 0);
        EXPECT_EQ(workers.looks, 1);
    }
    Events restoredEvents;
    FakeWorkers pool(restoredEvents);
    FakeComparer table(restoredEvents);
    FakeResults view(restoredEvents);
    CStateLoader loader(m_stateFile, {&pool, &table, &view, nullptr}, &window);
    ASSERT_EQ(loader.Run(), S_OK);
    EXPECT_EQ(pool.queued, workers.pending);
    // running.mp3 is not restored as compared; it is only queued again.
    EXPECT_EQ(table.marked, (std::vector<std::pair<std::u16string, int32_t>>{{u"/music/done.mp3", 1}}));
    EXPECT_EQ(view.added, results.pairs);
}

TEST_F(StateJobTest, CancelledSaveLeavesOnlyTheHeader) {
    workers.pending = {{StateWorkKind::AnalyzeFile, u"/a", 0, false}};
    results.pairs = {{u"a", 1, u"b", 2, 1, 1, 1}, {u"c", 1, u"d", 2, 1, 1, 1}, {u"e", 1, u"f", 2, 1, 1, 1}};
    analysis.results = {Analysis(u"/x", 1)};
    CStateSaver saver(m_stateFile, All(), &window);
    // Cancels after the first pair is written.
    results.afterEachSaved = [&] { saver.Cancel(); };
    EXPECT_EQ(saver.Run(), E_KES_STOPPED);
    // After the cancel, Add refuses with the same code.
    EXPECT_EQ(saver.AddAnalyzeFile(u"/late"), E_KES_STOPPED);
    // The analysis was never asked to save, because the cancel came while the results were saving.
    EXPECT_EQ(analysis.saves, 0);
    // Only the header is left on disk.
    EXPECT_EQ(kes::test::ReadBytes(StatePath()), kes::test::StateHeader());
}

// The wait dialog's Cancel over a save that waits for a hung pool: the wait ends, the state is kept.
TEST_F(StateJobTest, CancelRequestedDuringASaveHurriesThePoolAndKeepsTheState) {
    workers.holdUntilHurried = true;
    workers.pending = {{StateWorkKind::CompareFile, u"/music/left.mp3", 1, false}};
    results.pairs = {{u"a", 1, u"b", 2, 1, 1, 1}};
    {
        CStateSaver saver(m_stateFile, All(), &window);
        ASSERT_EQ(saver.Start(), S_OK);
        // The saver's thread is now inside Stop and held there.
        ASSERT_TRUE(workers.WaitForStop());
        // RequestCancel has to hurry the pool, or Wait never returns.
        saver.RequestCancel();
        saver.Wait();
        // The save still succeeds and saves the results once.
        EXPECT_EQ(saver.GetResult(), S_OK);
        EXPECT_EQ(results.saves, 1);
    }
    Events restoredEvents;
    FakeWorkers pool(restoredEvents);
    FakeResults view(restoredEvents);
    CStateLoader loader(m_stateFile, {&pool, nullptr, &view, nullptr}, &window);
    ASSERT_EQ(loader.Run(), S_OK);
    // The pending item and the pair both come back.
    EXPECT_EQ(pool.queued, workers.pending);
    EXPECT_EQ(view.added, results.pairs);
}

TEST_F(StateJobTest, CancelledLoadKeepsWhatWasRead) {
    WriteState(RecordBytes()
                   .U32(6)
                   .Str(u"A")
                   .U32(8)
                   .Str(u"p")
                   .U32(1)
                   .Str(u"q")
                   .U32(2)
                   .F32(1)
                   .F32(1)
                   .F32(1)
                   .U32(6)
                   .Str(u"B")
                   .U32(8)
                   .Str(u"r")
                   .U32(1)
                   .Str(u"s")
                   .U32(2)
                   .F32(1)
                   .F32(1)
                   .F32(1)
                   .Get());
    CStateLoader loader(m_stateFile, All(), &window);
    // Cancels from inside the first AddPair.
    results.afterEachAdded = [&] { loader.Cancel(); };
    EXPECT_EQ(loader.Run(), E_KES_STOPPED);
    // The pair arrives, and A is still queued though the load stopped; B and the pair r never
    // arrive.
    EXPECT_EQ(events.list, (std::vector<std::string>{"pair p 1 q 2 1 1 1", "queue 5 A g0 r0"}));
    EXPECT_TRUE(loader.IsDone());

    events.list.clear();
    // A loader cancelled before Run hands nothing.
    CStateLoader early(m_stateFile, All(), &window);
    early.Cancel();
    EXPECT_EQ(early.Run(), E_KES_STOPPED);
    EXPECT_TRUE(events.list.empty());
}

// Whichever side comes second sees the other, so the waiting window always learns that the job is done.
TEST_F(StateJobTest, DoneIsNeverLostByTheWaitingWindow) {
    // One record, so each load has something to read.
    WriteState(RecordBytes().U32(6).Str(u"A").Get());
    for (kes::test::RaceRounds rounds(100, 2000, std::chrono::seconds(10)); rounds.Next();) {
        const int round = rounds.Round();
        FakeWaitingWindow dialog;
        std::unique_ptr<CStateJob> job;
        HResult started = E_FAIL;
        // Every 50th round uses a saver and the rest use loaders, all with no participants.
        if (round % 50 == 0) {
            auto saver = std::make_unique<CStateSaver>(m_stateFile, StateParticipants{}, &dialog);
            started = saver->Start();
            job = std::move(saver);
        } else {
            auto loader = std::make_unique<CStateLoader>(m_stateFile, StateParticipants{}, &dialog);
            started = loader->Start();
            job = std::move(loader);
        }
        ASSERT_EQ(started, S_OK);
        // Delays of 0 to 30000 spins, so the window is set before, during or after the job ends.
        kes::test::Spin(round % 7 * 5000);
        EXPECT_EQ(job->SetWaitingWindow(77), 0u);
        // If the job is not done yet, its done message must still reach the window.
        if (!job->IsDone()) {
            ASSERT_TRUE(dialog.WaitForPost(std::chrono::seconds(10)))
                << "done message lost in round " << round;
        }
        job->Wait();
        // Every post that arrived went to window 77 as WM_JOBDONE.
        for (const auto& [target, message] : dialog.posts) {
            EXPECT_EQ(target, 77u);
            EXPECT_EQ(message, WM_JOBDONE);
        }
    }
}

TEST_F(StateJobTest, SaveWithoutAFileStillStopsThePool) {
    // Another descriptor holds the lock, so the saver cannot open the file.
    const kes::UniqueFd other(::open((StatePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(other.Get(), LOCK_EX), 0);
    results.pairs = {{u"a", 1, u"b", 2, 1, 1, 1}};
    CStateSaver saver(m_stateFile, All(), &window);
    EXPECT_EQ(saver.Run(), E_FAIL);
    // The pool is still stopped, with no saver to hand work to.
    EXPECT_EQ(workers.stops, 1);
    EXPECT_EQ(workers.stoppedWith, nullptr);
    // The results are never asked to save.
    EXPECT_EQ(results.saves, 0);
    EXPECT_TRUE(saver.IsDone());
    EXPECT_NE(Logs().find("CStateSaver::Run:268 failed [-2147467259]"), std::string::npos);
}

// A file-size limit stands in for a full disk (the child ignores SIGXFSZ): the failed write ends the
// save with one entry, and the previous state stays.
TEST_F(StateJobTest, FullDiskEndsTheSaveAndKeepsThePreviousState) {
    const Bytes previous = RecordBytes().U32(6).Str(u"kept").Get();
    WriteState(previous);
    // 5000 compare-file records of 74 to 80 bytes each (12 bytes of kind, group and count, then 31
    // to 34 two-byte units), over 370000 bytes and far beyond the limit.
    for (int i = 0; i < 5000; ++i) {
        workers.pending.push_back({StateWorkKind::CompareFile,
                                   u"/a/rather/long/path/to/a/file/" + kes::Utf8ToUtf16(std::to_string(i)), 1,
                                   false});
    }
    results.pairs = {{u"a", 1, u"b", 2, 1, 1, 1}};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CStateSaver saver(m_stateFile, All(), &window);
        // Exit bits: 1 Run did not fail with E_FAIL, 2 results were saved, 4 a later Add did not
        // fail, 8 the saver was not done.
        int code = saver.Run() == E_FAIL ? 0 : 1;
        // The disk fills while the pool's items are written, before the results are asked to save.
        code |= results.saves == 0 ? 0 : 2;
        code |= saver.AddAnalyzeFile(u"/more") == E_FAIL ? 0 : 4;
        code |= saver.IsDone() ? 0 : 8;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The previous records are still there.
    EXPECT_EQ(Records(), previous);
    const std::string logs = Logs();
    EXPECT_NE(logs.find("CStateFile::Remap:176 failed"), std::string::npos);
    // The log holds both the file's Remap entry and the saver's Run entry.
    EXPECT_NE(logs.find("CStateSaver::Run:268 failed [-2147467259]"), std::string::npos);
}

TEST_F(StateJobTest, ThreadEntriesRefuseAMissingJob) {
    // Each thread entry given nullptr returns -1 and logs a failure carrying -1.
    EXPECT_EQ(CStateSaver::SCP_FUNC1(nullptr), -1);
    EXPECT_EQ(CStateLoader::SCP_FUNC2(nullptr), -1);
    const std::string logs = Logs();
    EXPECT_NE(logs.find("CStateSaver::SCP_FUNC1:239 failed [-1]"), std::string::npos);
    EXPECT_NE(logs.find("CStateLoader::SCP_FUNC2:323 failed [-1]"), std::string::npos);
}

} // namespace
