/*
 * Builds the test harness for the comparer: fakes that record what the engine reports (pairs, file
 * infos, network finds and answers) and a fixture that sets up a temporary data folder, the
 * counting test decoder plugin, the config, the externals and a fresh engine with one worker
 * context. SetUp must initialise the config and externals before FreshEngine runs. TearDown
 * releases the context, engine and decoders before it shuts the externals and config down. Helper
 * methods write "#syn" descriptor files below the folder and return their UTF-16 paths.
 */
#include "tests/engine/ComparerTestSupport.h"

#include "app/Config.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/plugins/TestPluginIds.h"
#include "tests/support/LogReader.h"

#include <dlfcn.h>
#include <filesystem>

HResult FakeResults::AddPair(const PairRecord& pair) {
    // One mutex guards both pairs and infos, so Pairs and Find see each record whole.
    std::lock_guard hold(mutex);
    pairs.push_back(
        {pair.path1, pair.group1, pair.path2, pair.group2, pair.tags, pair.content, pair.precise, pair.scan});
    return S_OK;
}

void FakeResults::AddFileInfo(std::u16string_view path, std::u16string_view, std::u16string_view,
                              std::u16string_view, uint32_t, uint32_t, uint32_t) {
    std::lock_guard hold(mutex);
    infos.emplace_back(path);
}

std::vector<ReportedPair> FakeResults::Pairs() {
    std::lock_guard hold(mutex);
    // Returns a copy taken under the lock, so the caller can iterate it without holding the mutex.
    return pairs;
}

// The pointer points into the pairs vector, so a later AddPair that reallocates the vector makes
// it invalid.
const ReportedPair* FakeResults::Find(std::u16string_view a, std::u16string_view b) {
    std::lock_guard hold(mutex);
    for (const auto& pair : pairs) {
        if ((pair.path == a && pair.partner == b) || (pair.path == b && pair.partner == a)) {
            return &pair;
        }
    }
    return nullptr;
}

HResult FakeNet::RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) {
    finds.emplace_back(std::u16string(query), data);
    return S_OK;
}

HResult FakeNet::SendAnswer(const std::u16string* title, const std::u16string* artist,
                            const std::u16string* album, int32_t userId, int32_t requestId) {
    // blank is true only when no title is given, and then artist and album stay empty.
    Answer answer{title == nullptr, {}, {}, {}, userId, requestId};
    // Artist and album are read whenever title is non-null, so they must be non-null together with
    // it.
    if (title != nullptr) {
        answer.title = *title;
        answer.artist = *artist;
        answer.album = *album;
    }
    answers.push_back(answer);
    return S_OK;
}

void ComparerTest::SetUp() {
    ASSERT_FALSE(m_folder.Path().empty());
    m_dir = m_folder.Path();
    const std::string plugins = m_dir + "/plugins";
    std::filesystem::create_directory(plugins);
    // The plugin is copied into the folder's own plugins directory so that InitFrom loads it from
    // there and DecoderOpens finds it under the same path.
    std::filesystem::copy_file(std::string(KES_TEST_PLUGIN_DIR) + "/counter/kes_test_counter.so",
                               plugins + "/kes_test_counter.so");
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), 0);
    ASSERT_EQ(CExternals::InitFrom(plugins), 0);
    m_owner.results = &m_results;
    m_owner.status = &m_status;
    m_owner.network = &m_net;
    m_decoders = std::make_unique<CDecoders>();
    FreshEngine();
}

void ComparerTest::FreshEngine() {
    // The old context is dropped before the engine it works over.
    m_context.reset();
    m_engine.reset();
    m_engine = std::make_unique<CEngine>(m_setup);
    m_engine->SetOwner(m_owner);
    ASSERT_EQ(m_engine->Init(), 0);
    m_context = std::make_unique<ComparerContext>(m_owner, m_stop, *m_decoders);
}

void ComparerTest::TearDown() {
    m_context.reset();
    m_engine.reset();
    m_decoders.reset();
    CExternals::Shutdown();
    CConfig::Close();
}

std::u16string ComparerTest::Syn(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "#syn\n";
    for (const auto& line : lines) {
        text += line + "\n";
    }
    const std::string path = m_dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // EXPECT is used here because gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(kes::ReplaceFileAtomically(path, text), 0);
    return kes::Utf8ToUtf16(path);
}

std::u16string ComparerTest::Tagged(const std::string& name, const std::string& title,
                                    const std::string& artist, const std::string& album, int ms) {
    // For example, Tagged("a.syn", "T", "A") writes "#syn", then title=T, artist=A, album=,
    // ms=1000, rate=22050 and channels=1, each on its own line.
    return Syn(name, {"title=" + title, "artist=" + artist, "album=" + album, "ms=" + std::to_string(ms),
                      "rate=22050", "channels=1"});
}

std::string ComparerTest::Native(std::u16string_view path) const {
    return kes::Utf16ToUtf8(path);
}

std::string ComparerTest::ReadLog() const {
    return ReadLogs(m_dir);
}

void ComparerTest::SetMethods(int32_t methods, float tags) {
    ComparerSettings settings;
    settings.methods = methods;
    settings.tags = tags;
    Comparer().SetSettings(settings);
}

int ComparerTest::DecoderOpens() const {
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so -1 means the decoder
    // plugin is not loaded. The extra reference this call takes is released by the dlclose.
    void* handle = ::dlopen((m_dir + "/plugins/kes_test_counter.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return -1;
    }
    const auto counters =
        reinterpret_cast<KesTestGetDecoderCountersFn>(::dlsym(handle, "KesTestDecoderCounters"));
    TestDecoderCounters values{};
    counters(&values);
    ::dlclose(handle);
    return values.opens;
}
