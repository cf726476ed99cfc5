#pragma once

#include "engine/Engine.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/core/FakeNetwork.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Dialogs that record what was opened; the options sheet runs `onOptions` and ends with `optionsOk`.
class FakeDialogs final : public IFrameDialogs {
public:
    std::vector<std::string> opened;
    bool optionsOk = true;
    std::function<void()> onOptions;
    std::function<std::unique_ptr<IUpdateCheck>(IMessagePoster&, PostTarget, bool)> startCheck;
    // Whether a modal dialog (the wait dialog) was up when the welcome page opened.
    bool welcomeOverModal = false;

    bool ShowOptions(QWidget*) override;
    void ShowAbout(QWidget*) override { opened.push_back("About"); }
    void ShowUpdate(QWidget*, bool known) override { opened.push_back(known ? "Update known" : "Update"); }
    std::unique_ptr<IUpdateCheck> StartUpdateCheck(IMessagePoster& poster, PostTarget target,
                                                   bool first) override;
    void ShowWelcome(QWidget*) override;
    bool ShowNetJoin(QWidget*) override {
        opened.push_back("Join");
        return joinOk;
    }
    bool joinOk = true;
    void ShowNetStatus(QWidget*, const NetStanding&) override { opened.push_back("Status"); }
    void ShowProtocolChanged(QWidget*) override { opened.push_back("Protocol"); }
    void ShowSearchMisses(QWidget*, const std::vector<SearchMiss>& misses) override {
        opened.push_back("Search misses");
        searchMisses.insert(searchMisses.end(), misses.begin(), misses.end());
    }
    std::vector<SearchMiss> searchMisses;
    HResult ShowSpectrum(QWidget*, const std::u16string&) override {
        opened.push_back("Spectrum");
        return S_OK;
    }
};

// A data folder with the settings, the log, an empty locale folder and the test decoder; a fresh engine.
class FrameTest : public ::testing::Test {
public:
    struct Opened;

protected:
    void SetUp() override;
    void TearDown() override;

public:
    struct Opened {
        CPostRegistry registry;
        // The program's engine for this start; it outlives the frame.
        std::unique_ptr<CEngine> engine;
        FakeNetwork* network = nullptr; // null when the frame runs a real node
        FakeDialogs* dialogs = nullptr;
        std::unique_ptr<CProgramParts> program;
        CMainFrame* frame = nullptr;
        bool created = false;
    };

protected:
    // Constructs a frame with fakes and opens its window (as start-up does) over a fresh engine, as a new
    // start of the program; `threads` worker threads. `network`, when given, makes the frame's node over
    // the engine in place of the fake one (`network` of the result is then null).
    using NetworkMaker = std::function<std::unique_ptr<IFrameNetwork>(CEngine&)>;
    std::unique_ptr<Opened> Open(int32_t threads = 1,
                                 std::function<void(FakeNetwork&, FakeDialogs&)> setup = {},
                                 const NetworkMaker& network = {});
    // Closes the window as the user does and waits until it is gone.
    static void CloseAndWait(Opened& opened);

    // A tagged synthetic song below the data folder.
    // `block` frames per decoder read: small blocks make decoding slow without changing the audio.
    std::string Song(const std::string& name, const std::string& title, const std::string& artist,
                     int ms = 1000, int block = 4096);
    // Two folders holding 2 x `pairs` songs that pair up across them, and the folders to select.
    std::vector<SelectedFolder> MakeCollection(int pairs, int ms = 1000, int block = 4096);
    std::vector<std::string> Log() const;
    // Loads the decoder add-on `file` (copied into the data folder) in place of the test decoder.
    void UseDecoder(const std::string& file);
    // Polls the loop until `done`, at most 30 s.
    template <class Done> static bool Wait(Done done) { return QTest::qWaitFor(done, 30000); }

    TempFolder m_folder;
    std::string m_dir;
};

// Where the frame's window receives program messages.
PostTarget FrameTargetOf(const FrameTest::Opened& opened);

// The pairs by their paths, each with its smaller path first, sorted.
std::vector<std::pair<std::u16string, std::u16string>> SortedPairs(const CResultsModel& store);
