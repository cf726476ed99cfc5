/*
 * Implements the main-frame test fixture and its fakes. SetUp builds a portable data folder
 * holding the test decoder and an empty locale folder, then starts the config, the translator and
 * the add-ons in that order; TearDown stops them in reverse. Open plays one start of the program:
 * a fresh engine posting into the Opened registry, fake dialogs, the fake or a real network node,
 * the program parts, then the opened window. CloseAndWait closes that window and polls until Qt
 * has deleted it. The other helpers write tagged synthetic songs, build paired collections, read
 * the log and give order-independent views of pairs.
 */
#include "tests/ui/FrameTestSupport.h"

#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/support/LogReader.h"
#include "ui/MainFrameWindow.h"
#include "ui/Run.h"

#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <filesystem>

// Records the sheet's name first, then runs the test's hook if one was set, so the hook sees
// "Options" already in `opened`; the result is whatever `optionsOk` holds.
bool FakeDialogs::ShowOptions(QWidget*) {
    opened.push_back("Options");
    if (onOptions) {
        onOptions();
    }
    return optionsOk;
}

// Records "Check first" or "Check" by `first`; with no `startCheck` set it returns null, so no
// update check object exists.
std::unique_ptr<IUpdateCheck> FakeDialogs::StartUpdateCheck(IMessagePoster& poster, PostTarget target,
                                                            bool first) {
    opened.push_back(first ? "Check first" : "Check");
    return startCheck ? startCheck(poster, target, first) : nullptr;
}

// Reads the active modal widget at the moment the page opens, so a test can tell whether the page
// was shown over a modal dialog.
void FakeDialogs::ShowWelcome(QWidget*) {
    opened.push_back("Welcome");
    welcomeOverModal = QApplication::activeModalWidget() != nullptr;
}

void FrameTest::SetUp() {
    m_dir = m_folder.Path();
    ASSERT_FALSE(m_dir.empty());
    const std::string plugins = m_dir + "/plugins";
    // The plugins folder must exist before the copy, since copy_file does not create parent
    // folders.
    std::filesystem::create_directories(plugins);
    std::filesystem::create_directories(m_dir + "/Locale");
    std::filesystem::copy_file(std::string(KES_TEST_PLUGIN_DIR) + "/counter/kes_test_counter.so",
                               plugins + "/kes_test_counter.so");
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), S_OK);
    ASSERT_EQ(CTranslator::InitAt(m_dir + "/Locale"), S_OK);
    ASSERT_EQ(CExternals::InitFrom(plugins), S_OK);
    // No welcome page and no update check unless a test asks for them.
    CConfig::SetInt32("ShowWelcome", 1);
    CConfig::SetInt32("CheckUpdate", 0);
}

// Shuts down in the reverse of SetUp's start order.
void FrameTest::TearDown() {
    CExternals::Shutdown();
    CTranslator::ResetForTesting();
    CConfig::Close();
}

std::unique_ptr<FrameTest::Opened> FrameTest::Open(int32_t threads,
                                                   std::function<void(FakeNetwork&, FakeDialogs&)> setup,
                                                   const NetworkMaker& network) {
    // Each frame is a new start of the program: a fresh engine that loads the cache again.
    auto opened = std::make_unique<Opened>();
    EngineSetup engineSetup;
    engineSetup.poster = &opened->registry;
    engineSetup.threads = threads;
    opened->engine = std::make_unique<CEngine>(engineSetup);
    EXPECT_EQ(opened->engine->Init(), S_OK);
    auto fake = std::make_unique<FakeNetwork>();
    auto dialogs = std::make_unique<FakeDialogs>();
    // The raw pointer is taken before ownership moves into the services, so tests can still read
    // what was opened.
    opened->dialogs = dialogs.get();
    // The setup hook runs before the node is chosen; when `network` is given, the fake it
    // configured is dropped at the end of Open and never used.
    if (setup) {
        setup(*fake, *dialogs);
    }
    std::unique_ptr<IFrameNetwork> node;
    if (network) {
        node = network(*opened->engine);
    } else {
        // Taken before the move; with a real node `network` stays null.
        opened->network = fake.get();
        node = std::move(fake);
    }
    FrameServices services{std::move(node), std::move(dialogs)};
    opened->program = std::make_unique<CProgramParts>(opened->registry, *opened->engine, std::move(services));
    opened->frame = &opened->program->Frame();
    // `created` keeps OpenMainFrame's result even when it is false; the frame object exists either
    // way.
    opened->created = OpenMainFrame(*opened->frame, kShowNormal);
    return opened;
}

void FrameTest::CloseAndWait(Opened& opened) {
    // The QPointer turns null once Qt deletes the window, which is what Wait polls for, at most 30
    // s.
    QPointer<QMainWindow> window = opened.frame->Window();
    opened.frame->Close();
    EXPECT_TRUE(Wait([&] { return window.isNull(); }));
}

std::string FrameTest::Song(const std::string& name, const std::string& title, const std::string& artist,
                            int ms, int block) {
    const std::string path = m_dir + "/music/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The seed depends only on the title: hash % 1000 + 1 lies in 1..1000 (a hash of 0 gives seed
    // 1), so two songs with the same title get the same seed and the same noise.
    const std::string text = "#syn\ntitle=" + title + "\nartist=" + artist + "\nms=" + std::to_string(ms) +
                             "\nrate=22050\nchannels=1\nsignal=noise\nblock=" + std::to_string(block) +
                             "\nseed=" + std::to_string(std::hash<std::string>{}(title) % 1000 + 1) + "\n";
    EXPECT_EQ(kes::ReplaceFileAtomically(path, text), 0);
    return path;
}

// Each i writes the same title and artist under both folders, so each song in "one" has a twin in
// "two/deep". Artists cycle through letters: i = 27 gives 'A' + 1, "Band B and friends".
std::vector<SelectedFolder> FrameTest::MakeCollection(int pairs, int ms, int block) {
    for (int i = 0; i < pairs; ++i) {
        const std::string title = "Song number " + std::to_string(i) + " of the evening";
        const std::string artist = "Band " + std::string(1, static_cast<char>('A' + i % 26)) + " and friends";
        Song("one/s" + std::to_string(i) + ".syn", title, artist, ms, block);
        Song("two/deep/t" + std::to_string(i) + ".syn", title, artist, ms, block);
    }
    return {{kes::Utf8ToUtf16(m_dir + "/music/one"), 1, true},
            {kes::Utf8ToUtf16(m_dir + "/music/two"), 2, true}};
}

void FrameTest::UseDecoder(const std::string& file) {
    // The loaded add-ons are shut down first, so after the reload only the copied decoder is
    // present, not the test counter.
    CExternals::Shutdown();
    const std::string plugins = m_dir + "/decoders";
    std::filesystem::create_directories(plugins);
    const std::filesystem::path decoder = file;
    std::filesystem::copy_file(decoder, plugins + "/" + decoder.filename().string());
    ASSERT_EQ(CExternals::InitFrom(plugins), 0);
}

std::vector<std::string> FrameTest::Log() const {
    return ReadLogEntryTexts(m_dir);
}

// Each pair is put in min/max order and the list is then sorted, so the result depends neither on
// which path a record holds first nor on the store's order.
std::vector<std::pair<std::u16string, std::u16string>> SortedPairs(const CResultsModel& store) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const PairRecord& pair : store.Pairs()) {
        pairs.emplace_back(std::min(pair.path1, pair.path2), std::max(pair.path1, pair.path2));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Null when the window is absent or is not a CMainFrameWindow; both give kNoPostTarget.
PostTarget FrameTargetOf(const FrameTest::Opened& opened) {
    const auto* window = dynamic_cast<const CMainFrameWindow*>(opened.frame->Window());
    return window != nullptr ? window->Target() : kNoPostTarget;
}
