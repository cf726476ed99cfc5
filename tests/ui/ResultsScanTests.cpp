// End to end: a compare scan started from the main frame fills the results tab from music that ffmpeg
// encodes, through the real decoder add-on; deleting a duplicate to the Trash takes its pairs out of the
// list.
#include "app/Config.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"
#include "tests/support/RewriteInPlace.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/FrameTestSupport.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/ResultsColumns.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

// The FFmpeg libraries keep allocations from their initialisers for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

namespace {

// A three-second song made by ffmpeg with its tags.
void Encode(const std::string& path, const std::string& source, const std::string& title,
            const std::string& artist, const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"ffmpeg",       "-nostdin",
                                     "-hide_banner", "-loglevel",
                                     "error",        "-y",
                                     "-f",           "lavfi",
                                     "-i",           source + ":duration=3",
                                     "-ac",          "2",
                                     "-metadata",    "title=" + title,
                                     "-metadata",    "artist=" + artist};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    ASSERT_TRUE(RunProgram(args)) << "ffmpeg could not make " << path << " (scripts/setup.sh installs it)";
}

// The frame's test folder, with the real decoder add-on in place of the test decoder.
class ResultsScanTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        UseDecoder(KES_DECODER_FILE);
    }

    // Scans `music` from the frame and waits until the scan reported `pairs` pairs and ended.
    static void Scan(CMainFrame& frame, const std::string& music, size_t pairs) {
        const CResultsView& view = *frame.ResultsView();
        frame.SetSelectedFolders({{kes::Utf8ToUtf16(music), 0, true}});
        frame.OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] {
            return view.Model().PairCount() == pairs && frame.Engine().Activity() == PoolActivity::Idle;
        })) << Layout(view.Model());
    }
};

TEST_F(ResultsScanTest, ScannedMusicFillsTheTabAndADeletedDuplicateLeavesIt) {
    ScopedEnv home("HOME", m_dir);
    ScopedEnv data("XDG_DATA_HOME", m_dir + "/share");
    const std::string music = m_dir + "/music";
    std::filesystem::create_directories(music + "/old");
    CConfig::SetInt32("CompareMethods", 1);
    CConfig::SetInt32("ConfirmDelete", 0);
    Encode(music + "/Harbour Lights.mp3", "sine=frequency=440", "Harbour Lights", "The Quiet Rooms",
           {"-c:a", "libmp3lame", "-b:a", "192k"});
    Encode(music + "/old/harbour lights.ogg", "sine=frequency=440", "Harbour Lights", "The Quiet Rooms",
           {"-c:a", "libvorbis"});
    Encode(music + "/Paper Kites.flac", "sine=frequency=660", "Paper Kites", "Mira Salo", {});
    Encode(music + "/old/paper kites.mp3", "sine=frequency=660", "Paper Kites", "Mira Salo",
           {"-c:a", "libmp3lame", "-b:a", "128k"});
    Encode(music + "/Slow Engine.mp3", "sine=frequency=880", "Slow Engine", "Oskar Vell",
           {"-c:a", "libmp3lame"});

    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    CResultsView& view = *frame.ResultsView();
    ASSERT_NO_FATAL_FAILURE(Scan(frame, music, 2));
    EXPECT_EQ(view.Model().CheckInvariants(), "");
    ASSERT_EQ(view.Model().RowCount(), 4);

    // The details come from the decoder: three seconds, a bit rate, the tags.
    const std::u16string ogg = kes::Utf8ToUtf16(music + "/old/harbour lights.ogg");
    int32_t row = -1;
    for (int32_t i = 0; i < view.Model().RowCount(); ++i) {
        row = view.Model().RowFile(i) == ogg ? i : row;
    }
    ASSERT_GE(row, 0) << Layout(view.Model());
    const QAbstractItemModel* table = view.List()->model();
    EXPECT_EQ(table->index(row, kSlotDuration).data().toString(), QStringLiteral("0:03"));
    EXPECT_NE(table->index(row, kSlotBitrate).data().toString(), QStringLiteral("n/a"));
    EXPECT_EQ(table->index(row, kSlotTitle).data().toString(), QStringLiteral("Harbour Lights"));
    // The pair's row, whichever of the two files keys the group.
    const int32_t pairRow = view.Model().Row(row).IsHeader() ? row + 1 : row;
    EXPECT_EQ(table->index(pairRow, kSlotTags).data().toString(), QStringLiteral("100.0%"));

    view.SelectRows({row}, row);
    QTest::keyClick(view.List(), Qt::Key_Delete);
    EXPECT_FALSE(std::filesystem::exists(music + "/old/harbour lights.ogg"));
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/share/Trash/files/harbour lights.ogg"));
    EXPECT_EQ(view.Model().PairCount(), 1u);
    EXPECT_EQ(view.Model().RowCount(), 2);
    EXPECT_FALSE(view.Model().HasFile(ogg));
    EXPECT_EQ(view.Model().CheckInvariants(), "");
    CloseAndWait(*opened);
}

// Deletes `file` from the results; true when the last-copy question came (it is answered no).
bool DeleteAsksAboutTheLastCopy(CResultsView& view, const std::u16string& file) {
    int32_t row = -1;
    for (int32_t i = 0; i < view.Model().RowCount(); ++i) {
        row = view.Model().RowFile(i) == file ? i : row;
    }
    EXPECT_GE(row, 0) << Layout(view.Model());
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box != nullptr && !asked) {
            asked = box->text().contains(QStringLiteral("would be left on disk"));
            EXPECT_TRUE(asked) << box->text().toStdString();
            box->button(QMessageBox::No)->click();
        }
    });
    poll.start(5);
    view.SelectRows({row}, row);
    view.OnCommand(cmd::kDelete);
    poll.stop();
    return asked;
}

// A scan found x a copy of y; y was then rewritten in place with its size and times kept. Deleting x asks
// whether to take the last copy, in the session of the scan and after a restart that restored the pairs.
TEST_F(ResultsScanTest, ACopyRewrittenInPlaceIsNoCopyAfterTheScanOrARestart) {
    ScopedEnv home("HOME", m_dir);
    ScopedEnv data("XDG_DATA_HOME", m_dir + "/share");
    const std::string music = m_dir + "/music";
    std::filesystem::create_directories(music);
    CConfig::SetInt32("CompareMethods", 1);
    CConfig::SetInt32("ConfirmDelete", 0);
    for (const std::string& name : {std::string("session"), std::string("restart")}) {
        Encode(music + "/" + name + "-x.mp3", "sine=frequency=440", name, "The Quiet Rooms",
               {"-c:a", "libmp3lame"});
        std::filesystem::copy_file(music + "/" + name + "-x.mp3", music + "/" + name + "-y.mp3");
    }
    {
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        ASSERT_NO_FATAL_FAILURE(Scan(*opened->frame, music, 2));
        CResultsView& view = *opened->frame->ResultsView();
        kes::test::RewriteInPlace(music + "/session-y.mp3");
        EXPECT_TRUE(DeleteAsksAboutTheLastCopy(view, kes::Utf8ToUtf16(music + "/session-x.mp3")));
        EXPECT_TRUE(std::filesystem::exists(music + "/session-x.mp3"));
        CloseAndWait(*opened);
    }
    kes::test::RewriteInPlace(music + "/restart-y.mp3");
    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    CResultsView& view = *opened->frame->ResultsView();
    const std::u16string x = kes::Utf8ToUtf16(music + "/restart-x.mp3");
    ASSERT_TRUE(Wait([&] { return view.Model().HasFile(x); })) << Layout(view.Model());
    EXPECT_TRUE(DeleteAsksAboutTheLastCopy(view, x));
    EXPECT_TRUE(std::filesystem::exists(music + "/restart-x.mp3"));
    EXPECT_TRUE(std::filesystem::exists(music + "/restart-y.mp3"));
    CloseAndWait(*opened);
}

} // namespace
