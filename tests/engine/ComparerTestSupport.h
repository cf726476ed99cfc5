#pragma once

#include "engine/EngineParts.h"
#include "engine/compare/Comparer.h"
#include "engine/ports/NetHooks.h"
#include "engine/ports/ResultsSink.h"
#include "engine/ports/StatusNotifier.h"
#include "plugins/Decoders.h"
#include "tests/engine/SyntheticBands.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ReportedPair {
    std::u16string path;
    int32_t group;
    std::u16string partner;
    int32_t partnerGroup;
    float tags, content, precise;
    PairScan scan{};
};

class FakeResults final : public IResultsSink {
public:
    HResult AddPair(const PairRecord& pair) override;
    void AddFileInfo(std::u16string_view path, std::u16string_view title, std::u16string_view artist,
                     std::u16string_view album, uint32_t duration, uint32_t bitRate, uint32_t size) override;
    void ClearResults() override { ++clears; }

    std::vector<ReportedPair> Pairs();
    // The pair of the two paths in either order; null when not reported.
    const ReportedPair* Find(std::u16string_view a, std::u16string_view b);

    std::mutex mutex;
    std::vector<ReportedPair> pairs;
    std::vector<std::u16string> infos;
    int clears = 0;
};

class FakeStatus final : public IStatusNotifier {
public:
    std::atomic<int32_t>& StatusPendingFlag() override { return flag; }
    void PostUpdateStatus() override { ++posts; }
    std::atomic<int32_t> flag{0};
    std::atomic<int> posts{0};
};

class FakeNet final : public INetHooks {
public:
    struct Answer {
        bool blank;
        std::u16string title, artist, album;
        int32_t userId, requestId;
    };
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) override;
    HResult SendAnswer(const std::u16string* title, const std::u16string* artist, const std::u16string* album,
                       int32_t userId, int32_t requestId) override;
    void SearchNotMade(std::u16string_view query, bool tooShort) override {
        notMade.emplace_back(query, tooShort);
    }
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> finds;
    std::vector<Answer> answers;
    std::vector<std::pair<std::u16string, bool>> notMade;
};

// A data folder with the test decoder loaded, a fresh engine (no threads) and one worker context.
class ComparerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a synthetic-audio descriptor named `name` (a path below the folder) and returns its path.
    std::u16string Syn(const std::string& name, const std::vector<std::string>& lines);
    // The same for a tag-only file: a second of sound with these tags.
    std::u16string Tagged(const std::string& name, const std::string& title, const std::string& artist,
                          const std::string& album = {}, int ms = 1000);
    std::string Native(std::u16string_view path) const;
    std::string DataFile(const std::string& name) const { return m_dir + "/" + name; }
    std::string ReadLog() const;
    ComparerContext& Context() { return *m_context; }
    CEngine& Engine() { return *m_engine; }
    CComparer& Comparer() { return PartsOf(*m_engine).comparer; }
    CWorkers& Pool() { return PartsOf(*m_engine).workers; }
    const CEngineCounters& Counters() const { return m_engine->Counters(); }
    // Replaces the engine with a fresh one (empty table and sets, no cache, counters and settings at
    // their defaults) and the worker context with one over it: a restart of the program.
    void FreshEngine();
    void SetMethods(int32_t methods, float tags = 0.75f);
    // Files the test decoder has opened so far, in this process.
    int DecoderOpens() const;

    TempFolder m_folder{"kes-comparer"};
    std::string m_dir;
    FakeResults m_results;
    FakeStatus m_status;
    FakeNet m_net;
    // What FreshEngine builds with; a derived fixture sets it before SetUp.
    EngineSetup m_setup;
    EngineOwner m_owner;
    std::unique_ptr<CEngine> m_engine;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<CDecoders> m_decoders;
    std::unique_ptr<ComparerContext> m_context;
};
