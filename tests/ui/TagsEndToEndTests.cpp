// Tags edited in the folders tab on real MP3, FLAC and Ogg files that ffmpeg makes, written and read back
// through the TagLib tagger add-on.
#include "app/Translator.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/addons/AddonEnvironment.h"
#include "tests/ui/core/FakeTagEditorHost.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/core/tags/TagConverter.h"
#include "ui/dialogs/NetAnswersDlg.h"
#include "ui/dialogs/TagEditorDlg.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using addontest::MediaRecipe;

const MediaRecipe kMp3{"e2e.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, 2, 1};
const MediaRecipe kFlac{"e2e.flac", {"-c:a", "flac"}, 2, 1};
const MediaRecipe kOgg{"e2e.ogg", {"-c:a", "libvorbis"}, 2, 1};
const MediaRecipe kM4a{"e2e.m4a", {"-c:a", "aac"}, 2, 1};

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

// What ffmpeg sees of a file: its tags (keys in small letters, as ffmpeg names them) and a digest of its
// audio packets, each read into a file of the temporary folder.
struct Probe {
    std::map<std::string, std::string> tags;
    std::string audio;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Probe ProbeFile(const std::string& path) {
    Probe probe;
    const std::string meta = addontest::TempPath("probe.meta");
    const std::string digest = addontest::TempPath("probe.md5");
    // Ogg keeps its tags with the audio stream, MP3 and FLAC with the file.
    for (const char* from : {"0", "0:s:a:0"}) {
        EXPECT_TRUE(RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-map_metadata",
                                from, "-f", "ffmetadata", meta}));
        std::istringstream lines(ReadWhole(meta));
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && !line.starts_with(";")) {
                std::string key = line.substr(0, eq);
                std::transform(key.begin(), key.end(), key.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                probe.tags[key] = line.substr(eq + 1);
            }
        }
    }
    EXPECT_TRUE(RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-map", "0:a", "-c",
                            "copy", "-f", "md5", digest}));
    probe.audio = ReadWhole(digest);
    return probe;
}

// The same tags but for `changed` (keys in small letters, as ffmpeg names them per format).
void ExpectOnlyChanged(const Probe& before, const Probe& after, const std::set<std::string>& changed,
                       const std::string& name) {
    EXPECT_FALSE(after.audio.empty()) << name;
    EXPECT_EQ(after.audio, before.audio) << name << ": audio";
    for (const auto& [key, value] : before.tags) {
        if (changed.count(key) == 0) {
            const auto found = after.tags.find(key);
            EXPECT_TRUE(found != after.tags.end() && found->second == value) << name << ": " << key;
        }
    }
}

class LongCommentTest : public TagsEndToEndTest {
protected:
    void SetUp() override {
        TagsEndToEndTest::SetUp();
        CTaggers taggers;
        CTaggerAccess tags(taggers);
        for (const char* name : kNames) {
            ASSERT_EQ(tags.Open(kes::Utf8ToUtf16(Path(name))), S_OK);
            TagFieldId refused = 0;
            ASSERT_EQ(tags.SetFields({{kTagComment, kes::Utf8ToUtf16(m_comment)}}, refused), S_OK);
            tags.Close();
        }
    }
    std::string Path(const std::string& name) const { return m_album + "/" + name; }
    std::map<std::string, Probe> ProbeAll() const {
        std::map<std::string, Probe> probes;
        for (const char* name : kNames) {
            probes[name] = ProbeFile(Path(name));
            EXPECT_EQ(probes[name].tags.count("comment") != 0 ? probes[name].tags.at("comment") : "",
                      m_comment)
                << name;
        }
        return probes;
    }

    static constexpr const char* kNames[] = {"a.mp3", "b.flac", "c.ogg"};
    const std::string m_comment = [] {
        std::string text;
        while (text.size() < 1500) {
            text += "A long note on the recording " + std::to_string(text.size()) + ". ";
        }
        return text.substr(0, 1500);
    }();
};

// Every way the program writes tags, on real files whose comment is longer than a field box: what the user
// did not change comes back byte for byte, and the audio is untouched.
TEST_F(LongCommentTest, EveryTagPathKeepsWhatItWasNotAskedToChange) {
    // The tag editor pane: a new year for all three.
    std::map<std::string, Probe> before = ProbeAll();
    SelectAll();
    QLineEdit* year = m_view->TagPane().Box(4).lineEdit();
    year->setFocus();
    QTest::keyClicks(year, QStringLiteral("1987"));
    m_view->FileList().clearSelection();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_view->TagPane().HasFiles(); }, 5000));
    for (const char* name : kNames) {
        EXPECT_EQ(ReadField(Path(name), kTagYear), u"1987") << name;
        ExpectOnlyChanged(before[name], ProbeFile(Path(name)), {"date", "tdrc", "tyer", "year"}, name);
    }

    // The tag editor dialog: a new track number.
    before = ProbeAll();
    FakeTagEditorHost host;
    CDesktopFileShell shell;
    for (const char* name : kNames) {
        CTagEditorDlg dialog({kes::Utf8ToUtf16(Path(name))}, host, shell, nullptr);
        ASSERT_TRUE(dialog.Load()) << name;
        dialog.SetFieldText(5, QStringLiteral("9"));
        dialog.accept();
        EXPECT_EQ(ReadField(Path(name), kTagTrack), u"9") << name;
        ExpectOnlyChanged(before[name], ProbeFile(Path(name)), {"track", "tracknumber", "trck"}, name);
    }

    // The answers dialog: "copy all" of an answer, and only a copied title.
    before = ProbeAll();
    for (const char* name : kNames) {
        CNetAnswersDlg dialog(kes::Utf8ToUtf16(Path(name)),
                              {{2, u"Peer Artist", u"Peer Title", u"Peer Album"}}, nullptr);
        ASSERT_TRUE(dialog.Load()) << name;
        if (std::string(name) == "a.mp3") {
            dialog.CopyField(0);
        } else {
            dialog.CopyAll();
        }
        dialog.Apply();
        EXPECT_EQ(ReadField(Path(name), kTagTitle), u"Peer Title") << name;
        const std::set<std::string> copied = std::string(name) == "a.mp3"
                                                 ? std::set<std::string>{"title"}
                                                 : std::set<std::string>{"title", "artist", "album"};
        ExpectOnlyChanged(before[name], ProbeFile(Path(name)), copied, name);
    }

    // File name to tags: a name that fits writes its pieces, one that does not leaves the file as it was.
    const std::string fits = Path("07. Band - Song.mp3");
    const std::string misfit = Path("tone.flac");
    fs::rename(Path("a.mp3"), fits);
    fs::rename(Path("b.flac"), misfit);
    const Probe fitsBefore = ProbeFile(fits);
    const std::string misfitBytes = ReadWhole(misfit);
    CTaggers taggers;
    CTaggerAccess access(taggers);
    const ConvertReport toTags = ConvertFiles(access, true, kDefaultConvertPattern,
                                              {kes::Utf8ToUtf16(fits), kes::Utf8ToUtf16(misfit)});
    EXPECT_EQ(toTags.converted, 1);
    EXPECT_EQ(toTags.left, (std::vector<ConvertLeft>{{kes::Utf8ToUtf16(misfit), ConvertMiss::NoFit}}));
    EXPECT_EQ(ReadField(fits, kTagArtist), u"Band");
    ExpectOnlyChanged(fitsBefore, ProbeFile(fits), {"title", "artist", "track", "tracknumber", "trck"},
                      "fits");
    EXPECT_EQ(ReadWhole(misfit), misfitBytes) << "not a byte written";

    // Tags to file name: the file moves whole; one without a track tag gets no leading dot.
    const std::string ogg = Path("c.ogg");
    ASSERT_EQ(access.Open(kes::Utf8ToUtf16(ogg)), S_OK);
    TagFieldId refused = 0;
    ASSERT_EQ(access.SetFields({{kTagTrack, u""}}, refused), S_OK);
    access.Close();
    const std::string oggBytes = ReadWhole(ogg);
    const ConvertReport toNames =
        ConvertFiles(access, false, kDefaultConvertPattern, {kes::Utf8ToUtf16(ogg)});
    EXPECT_EQ(toNames.converted, 1);
    const std::string renamed = Path("Peer Artist - Peer Title.ogg");
    ASSERT_TRUE(fs::exists(renamed));
    EXPECT_EQ(ReadWhole(renamed), oggBytes);
}

class RecordingShell final : public IFileShell {
public:
    explicit RecordingShell(QStringList& errors) : m_errors(errors) {}
    bool Open(const std::u16string&) override { return true; }
    bool MoveToTrash(const std::u16string&) override { return false; }
    bool Confirm(QWidget*, const QString&) override { return false; }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override { return std::nullopt; }
    void ShowError(QWidget*, const QString& text) override { m_errors << text; }
    void ShowNotice(QWidget*, const QString&) override {}

private:
    QStringList& m_errors;
};

// A title typed into the tag editor dialog for `left.path` and refused: the message gives the reason, and
// the dialog stays open with the user's text.
void ExpectTitleRefusedInTheDialog(const TagsLeft& left) {
    CTranslator::InitAt(addontest::TempPath(""));
    QStringList errors;
    RecordingShell shell(errors);
    FakeTagEditorHost host;
    {
        CTagEditorDlg dialog({left.path}, host, shell, nullptr);
        ASSERT_TRUE(dialog.Load());
        dialog.show();
        dialog.SetFieldText(0, QStringLiteral("New title"));
        dialog.accept();
        EXPECT_EQ(errors, QStringList{ToQString(TagsNotWrittenMessage({left}))});
        EXPECT_TRUE(dialog.isVisible()) << "the dialog closed as if all went well";
        EXPECT_EQ(dialog.FieldText(0), QStringLiteral("New title"));
    }
    CTranslator::ResetForTesting();
}

// An MP3 whose ID3v2.4 tag carries fields beyond the seven the dialog shows, one frame size changed by a
// byte: the library reads title, artist and album only. A title written in the tag editor dialog is refused
// with the reason, the dialog stays open with the user's text, and the file stays byte for byte as it was.
TEST(TagEditorDialogTest, ADamagedTagIsLeftAsItWasWithTheReason) {
    const MediaRecipe rich{"e2e-rich.mp3",
                           {"-map",           "0",
                            "-map",           "1",
                            "-c:v",           "copy",
                            "-disposition:v", "attached_pic",
                            "-metadata",      "date=1998",
                            "-metadata",      "genre=Jazz",
                            "-metadata",      "album_artist=Albumartist Kept",
                            "-metadata",      "disc=4/11",
                            "-metadata",      "composer=Composer Kept",
                            "-metadata",      "MOOD=Mood Kept",
                            "-c:a",           "libmp3lame",
                            "-b:a",           "32k"},
                           1,
                           1,
                           {"-i", addontest::kCover}};
    const std::string path = addontest::TempPath("damaged-v4.mp3");
    std::string damaged = ReadWhole(addontest::Media(rich));
    ASSERT_EQ(damaged.compare(0, 4, "ID3\x04"), 0);
    const size_t album = damaged.find("TALB");
    ASSERT_NE(album, std::string::npos);
    ++damaged[album + 7]; // the last byte of the frame's size
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    ASSERT_EQ(kes::Utf16ToUtf8(ReadField(path, kTagAlbum)).rfind(addontest::kAlbum, 0), 0u);
    EXPECT_EQ(ReadField(path, kTagGenre), u"") << "the library stops at the damaged frame";

    ExpectTitleRefusedInTheDialog({kes::Utf8ToUtf16(path), KES_E_TAGS_DAMAGED});
    EXPECT_TRUE(ReadWhole(path) == damaged) << "the file changed";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".kes-tags-", 0), 0u) << "left beside it";
    }
}

// A FLAC file with a second comment block, which the library would drop: the tag editor dialog names the
// item in its message without calling the file damaged, stays open with the typed title, and the file
// stays byte for byte as it was.
TEST(TagEditorDialogTest, AnItemTheLibraryWouldDropIsNamed) {
    const std::string path = addontest::TempPath("second-block.flac");
    const std::string bytes =
        addontest::WithSecondCommentBlock(ReadWhole(addontest::Media(kFlac)), "Tone Album", "Some Album");
    ASSERT_FALSE(bytes.empty());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ExpectTitleRefusedInTheDialog({kes::Utf8ToUtf16(path), KES_E_TAGS_WOULD_LOSE, 0, false, u"ALBUM"});
    EXPECT_TRUE(ReadWhole(path) == bytes) << "the file changed";
}

// File name to tags from the folders tab, on real files of every format with the default pattern: "07" is
// track 7 where the format stores numbers; an M4A cannot hold the track "B-side", so it keeps its artist
// and title too; a locked file is left alone. Every file is written whole or not at all, and the message
// names exactly those left.
TEST(FileNameToTagsTest, EveryFileIsWrittenWholeOrLeftByteForByte) {
    const std::string folder = addontest::TempPath("NamesToTags");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::map<std::string, std::string> bytes;
    for (const MediaRecipe* recipe : {&kMp3, &kFlac, &kOgg, &kM4a}) {
        const std::string extension = fs::path(recipe->name).extension().string();
        for (const std::string stem : {"07. Band - Song", "B-side. Band - Song"}) {
            const std::string path = folder + "/" + stem + extension;
            fs::copy_file(addontest::Media(*recipe), path);
            bytes[path] = ReadWhole(path);
        }
    }
    const std::string locked = folder + "/07. Band - Song.flac";
    const bool lockedToo = addontest::SetImmutable(locked, true);
    std::vector<TagsLeft> left = {{kes::Utf8ToUtf16(folder + "/B-side. Band - Song.m4a"), E_FAIL, kTagTrack}};
    if (lockedToo) {
        left.push_back({kes::Utf8ToUtf16(locked), KesSystemError(EPERM)});
    }

    CTranslator::InitAt(addontest::TempPath(""));
    QStringList errors;
    CFolderSelection selection;
    auto owned = std::make_unique<CFoldersView>(
        selection, std::vector<std::u16string>{kes::Utf8ToUtf16(addontest::TempPath(""))});
    CFoldersView& view = *owned;
    FolderFileServices services;
    services.shell = std::make_unique<RecordingShell>(errors);
    services.askPattern = [](uint32_t, const std::vector<std::u16string>&) {
        return std::optional<std::u16string>(kDefaultConvertPattern);
    };
    view.SetFileServices(std::move(services));
    view.resize(1000, 700);
    view.show();
    view.InitSplitters();
    view.Tree().setCurrentIndex(view.TreeModel().Find(kes::Utf8ToUtf16(folder)));
    ASSERT_EQ(view.FileList().topLevelItemCount(), 8);
    view.FileList().selectAll();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.TagPane().isHidden(); }, 5000));
    view.OnFileCommand(cmd::kFilenameToTags);
    if (lockedToo) {
        addontest::SetImmutable(locked, false);
    }
    EXPECT_EQ(errors, QStringList{ToQString(TagsNotWrittenMessage(left))});
    for (const auto& [path, before] : bytes) {
        SCOPED_TRACE(path);
        const std::u16string wide = kes::Utf8ToUtf16(path);
        if (std::any_of(left.begin(), left.end(), [&](const TagsLeft& l) { return l.path == wide; })) {
            EXPECT_TRUE(ReadWhole(path) == before) << "not byte for byte as it was";
            continue;
        }
        EXPECT_EQ(ReadField(path, kTagArtist), u"Band");
        EXPECT_EQ(ReadField(path, kTagTitle), u"Song");
        const bool side = path.find("B-side") != std::string::npos;
        EXPECT_EQ(ReadField(path, kTagTrack), side ? u"B-side" : path.ends_with(".m4a") ? u"7" : u"07");
    }

    // "07" typed as the track of every file in the tag pane: an M4A holds it as 7, nothing is refused.
    errors.clear();
    view.FileList().selectAll();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.TagPane().Model().Files().size() == 8; }, 5000));
    QLineEdit* track = view.TagPane().Box(5).lineEdit();
    track->setFocus();
    track->selectAll();
    QTest::keyClicks(track, QStringLiteral("07"));
    view.FileList().clearSelection();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.TagPane().HasFiles(); }, 5000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    for (const auto& [path, before] : bytes) {
        EXPECT_EQ(ReadField(path, kTagTrack), path.ends_with(".m4a") ? u"7" : u"07") << path;
    }
    owned.reset();
    CTranslator::ResetForTesting();
    if (!lockedToo) {
        GTEST_SKIP() << "the locked file was not tried: this file system or these rights cannot lock a file";
    }
}

} // namespace
