// Tags edited in the folders tab on real MP3, FLAC and Ogg files that ffmpeg makes, written and read back
// through the TagLib tagger add-on.
#include "app/Translator.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using addontest::MediaRecipe;

const MediaRecipe kMp3{"e2e.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 2, 1};
const MediaRecipe kFlac{"e2e.flac", {"-c:a", "flac"}, 2, 1};
const MediaRecipe kOgg{"e2e.ogg", {"-c:a", "libvorbis"}, 2, 1};

std::u16string ReadField(const std::string& path, TagFieldId field) {
    CTaggers taggers;
    CTaggerAccess tags(taggers);
    std::u16string text = u"(unopened)";
    if (Succeeded(tags.Open(kes::Utf8ToUtf16(path)))) {
        tags.GetField(field, text);
        tags.Close();
    }
    return text;
}

class TagsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_album = addontest::TempPath("Album");
        fs::remove_all(m_album);
        fs::create_directories(m_album);
        for (const auto& [recipe, name] : {std::pair{&kMp3, "a.mp3"}, {&kFlac, "b.flac"}, {&kOgg, "c.ogg"}}) {
            const std::string source = addontest::Media(*recipe);
            ASSERT_FALSE(source.empty());
            fs::copy_file(source, m_album + "/" + name);
        }
        CTranslator::InitAt(addontest::TempPath(""));
        m_view = std::make_unique<CFoldersView>(
            m_selection, std::vector<std::u16string>{kes::Utf8ToUtf16(addontest::TempPath(""))});
        m_view->resize(1000, 700);
        m_view->show();
        m_view->InitSplitters();
        m_view->Tree().setCurrentIndex(m_view->TreeModel().Find(kes::Utf8ToUtf16(m_album)));
        ASSERT_EQ(m_view->FileList().topLevelItemCount(), 3);
    }
    void TearDown() override {
        m_view.reset();
        CTranslator::ResetForTesting();
    }
    void SelectAll() {
        m_view->FileList().selectAll();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_view->TagPane().isHidden(); }, 5000));
    }

    std::string m_album;
    CFolderSelection m_selection;
    std::unique_ptr<CFoldersView> m_view;
};

TEST_F(TagsEndToEndTest, PaneEditsEveryFormat) {
    SelectAll();
    CTagEditorPane& pane = m_view->TagPane();
    EXPECT_EQ(pane.Model().Files().size(), 3u);
    EXPECT_EQ(pane.Box(1).currentText(), QString::fromUtf8(addontest::kArtist));
    QLineEdit* artist = pane.Box(1).lineEdit();
    artist->setFocus();
    artist->selectAll();
    QTest::keyClicks(artist, QStringLiteral("Ünder Tow"));
    QLineEdit* year = pane.Box(4).lineEdit();
    year->setFocus();
    QTest::keyClicks(year, QStringLiteral("1987"));

    // Leaving the selection writes the pending edits.
    m_view->FileList().clearSelection();
    ASSERT_TRUE(QTest::qWaitFor([&pane] { return !pane.HasFiles(); }, 5000));
    for (const char* name : {"a.mp3", "b.flac", "c.ogg"}) {
        const std::string path = m_album + "/" + name;
        EXPECT_EQ(ReadField(path, 2), u"Ünder Tow") << name;
        EXPECT_EQ(ReadField(path, 4), u"1987") << name;
        EXPECT_EQ(kes::Utf16ToUtf8(ReadField(path, 1)), addontest::kTitle) << name;
    }
}

TEST_F(TagsEndToEndTest, TagsToFileNameAndBack) {
    FolderFileServices services;
    std::u16string pattern = u"<artist> - <title> [<year>]";
    services.askPattern = [&pattern](uint32_t, const std::vector<std::u16string>&) { return pattern; };
    m_view->SetFileServices(std::move(services));
    SelectAll();
    m_view->OnFileCommand(cmd::kTagsToFilename);
    const std::string stem = std::string(addontest::kArtist) + " - " + addontest::kTitle + " []";
    for (const char* extension : {".mp3", ".flac", ".ogg"}) {
        EXPECT_TRUE(fs::exists(m_album + "/" + stem + extension)) << extension;
    }
    EXPECT_EQ(m_view->FileList().topLevelItemCount(), 3);

    // Back: the renamed names give the year nothing and the title its text.
    SelectAll();
    pattern = u"<artist> - <title> [<year>]";
    m_view->OnFileCommand(cmd::kFilenameToTags);
    EXPECT_EQ(kes::Utf16ToUtf8(ReadField(m_album + "/" + stem + ".flac", 1)), addontest::kTitle);
    EXPECT_EQ(ReadField(m_album + "/" + stem + ".ogg", 4), u"");
}

} // namespace
