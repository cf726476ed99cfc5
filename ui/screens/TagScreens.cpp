/*
 * Renders screenshots of the tag editing windows over made-up tags, passing each finished widget
 * and a picture name to `save`. SampleTags stands in for the tag reader and writer: it answers
 * from an in-memory map keyed by bare file name and refuses writes to names put in its locked set.
 * RenderTagScreens creates a temporary album folder of zero-filled files and fills that map. It
 * then shows, in turn, the folders view with its tag pane, the converter dialog, the tag editor
 * dialog (normal and over a locked file) and the converter's and writer's error boxes. It sets
 * sample helper histories first and blanks them at the end.
 */
#include "ui/screens/TagScreens.h"

#include "app/Config.h"
#include "platform/Text.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FolderSelection.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/core/tags/TagConverter.h"
#include "ui/core/tags/TagEditorModel.h"
#include "ui/dialogs/ConvertDlg.h"
#include "ui/dialogs/NetAnswersDlg.h"
#include "ui/dialogs/TagEditorDlg.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

namespace {

using Fields = std::map<TagFieldId, std::u16string>;

// Tags kept in memory, keyed by file name.
class SampleTags final : public ITagAccess {
public:
    // Keyed by the file name alone, so any folder holding a file of that name reads the same tags;
    // the Inbox path used for the tag editor exists only here.
    std::map<std::u16string, Fields> files;

    HResult Open(std::u16string_view path) override {
        const size_t slash = path.rfind(u'/');
        const std::u16string name(path.substr(slash == std::u16string_view::npos ? 0 : slash + 1));
        // count() is checked first so that opening an unknown name does not insert an empty entry;
        // the pointer stays valid while more entries are added, since std::map nodes do not move.
        m_current = files.count(name) != 0 ? &files[name] : nullptr;
        // Kept even when the name is unknown, because SetFields checks it against the locked set.
        m_name = name;
        return m_current != nullptr ? S_OK : E_FAIL;
    }
    HResult GetField(TagFieldId field, std::u16string& text) override {
        // Fields' operator[] yields an empty string for a field the sample lacks, so a missing
        // field reads as empty with S_OK rather than failing.
        text = m_current != nullptr ? (*m_current)[field] : std::u16string();
        return m_current != nullptr ? S_OK : E_FAIL;
    }
    // Files whose every write fails as a locked file's does.
    std::set<std::u16string> locked;

    // Stores nothing and never refuses a single field; the write fails only when no file is open
    // or its name is locked.
    HResult SetFields(const std::vector<FieldText>&, TagFieldId& refused) override {
        refused = 0;
        return m_current != nullptr && locked.count(m_name) == 0 ? S_OK : KesSystemError(EPERM);
    }
    // Clearing the pointer makes later GetField and SetFields calls fail until the next Open.
    void Close() override { m_current = nullptr; }

private:
    Fields* m_current = nullptr;
    std::u16string m_name;
};

// Made-up file facts derived from the path length, so every path gets fixed, distinct numbers and
// GetInfo always succeeds; deleting and ignoring a pair are always refused.
class SampleResults final : public ITagEditorHost {
public:
    bool GetInfo(const std::u16string& path, EditorFileInfo& info) override {
        // Worked example: a 60-character .mp3 path gives duration 200000 + 66660 = 266660, bitrate
        // 192000 + 0 * 64000 = 192000 and size 266 * 24000 = 6384000, with integer division.
        const uint32_t seed = static_cast<uint32_t>(path.size());
        info.duration = 200000 + seed * 1111;
        info.bitrate = path.ends_with(u".flac") ? 905000 : 192000 + (seed % 3) * 64000;
        info.size = info.duration / 1000 * (info.bitrate / 8);
        return true;
    }
    bool DeleteFile(const std::u16string&) override { return false; }
    bool IgnorePair(const std::u16string&, const std::u16string&) override { return false; }
};

// Shell that opens nothing for real, refuses trash, confirmations and choosers, and collects error
// texts instead of showing them.
class NoShell final : public IFileShell {
public:
    bool Open(const std::u16string&) override { return true; }
    bool MoveToTrash(const std::u16string&) override { return false; }
    bool Confirm(QWidget*, const QString&) override { return false; }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override { return std::nullopt; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    void ShowNotice(QWidget*, const QString&) override {}

    // Filled by ShowError; the locked-file screen builds its message box from the first entry.
    QStringList errors;
};

// Roots the folders view at the album's parent folder, selects the album in the tree and up to
// three files below the first row, then saves it wide, narrow and in two view modes.
void RenderFolderWithPane(const std::function<void(QWidget&, const QString&)>& save, SampleTags& tags,
                          const QString& album) {
    CFolderSelection selection;
    CFoldersView view(selection, {FromQString(QFileInfo(album).path())});
    view.UseTagAccess(tags);
    view.resize(1000, 640);
    view.show();
    // Called after show() so the splitters are set against the widget's shown size.
    view.InitSplitters();
    view.Tree().setCurrentIndex(view.TreeModel().Find(FromQString(album)));
    QTreeWidget& list = view.FileList();
    // Starts at row 1 and stops at the list's end, so a short list simply selects fewer rows.
    for (int row = 1; row <= 3 && row < list.topLevelItemCount(); ++row) {
        list.topLevelItem(row)->setSelected(true);
    }
    // Called directly so the tag pane loads the programmatic selection before the picture is
    // taken.
    view.OnFileSelectionChanged();
    // Lets the pending layout and paint events run so the saved picture shows the finished widget;
    // every save in this file is preceded by this call.
    QApplication::processEvents();
    save(view, QStringLiteral("tag-pane"));
    view.resize(640, 480);
    QApplication::processEvents();
    save(view, QStringLiteral("tag-pane-narrow"));
    // Back to full width so the view-mode pictures match the first one.
    view.resize(1000, 640);
    for (const auto& [mode, name] :
         {std::pair{cmd::kViewMediumIcons, "folders-icons"}, std::pair{cmd::kViewList, "folders-list"}}) {
        view.SetViewMode(mode);
        QApplication::processEvents();
        save(view, QString::fromLatin1(name));
    }
}

// What the converter tells the user about files it left alone, in the box the desktop shell shows.
void RenderConvertMessages(const std::function<void(QWidget&, const QString&)>& save, const QString& album) {
    // Builds a path in the album folder; each name passed in starts with the slash.
    const auto file = [&album](const char* name) { return FromQString(album + QLatin1String(name)); };
    ConvertReport noFit;
    for (const char* name : {"/tone.flac", "/Intro (untitled).mp3"}) {
        noFit.left.push_back({file(name), ConvertMiss::NoFit});
    }
    ConvertReport noName;
    noName.left.push_back({file("/Track 12.mp3"), ConvertMiss::NoName});
    ConvertReport notText;
    notText.left.push_back({file("/Track 13.mp3"), ConvertMiss::NameNotText});
    // File name to tags over names that fit in part, an M4A that cannot hold the track "B-side" and a locked
    // file.
    ConvertReport namesToTags;
    ConvertLeft side{file("/B-side. Fjord Quartet - Tide.m4a"), ConvertMiss::NotWritten};
    // written holds the failing result of the tag write and refused the field the file would not
    // take.
    side.written = E_FAIL;
    side.refused = kTagTrack;
    ConvertLeft locked{file("/05. Fjord Quartet - Harbour Hall.flac"), ConvertMiss::NotWritten};
    locked.written = KesSystemError(EPERM);
    namesToTags.left = {{file("/03. Fjord Quartet.mp3"), ConvertMiss::PartFit},
                        {file("/04 Harbour Hall.mp3"), ConvertMiss::PartFit},
                        side,
                        locked};
    // Tags to file name over two duplicates sharing their tags, a title too long for a name and a folder
    // that may not be changed.
    ConvertReport tagsToNames;
    // The third value is the errno the rename failed with.
    tagsToNames.left = {{file("/Northern Light (copy).mp3"), ConvertMiss::NameTaken},
                        {file("/Track 09.flac"), ConvertMiss::RenameFailed, ENAMETOOLONG},
                        {file("/Track 10.ogg"), ConvertMiss::RenameFailed, EACCES}};
    // The box is only shown, never executed, so no event loop blocks; it is destroyed when the
    // lambda returns.
    const auto show = [&save](const std::u16string& text, const char* name) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), ToQString(text), QMessageBox::Ok);
        box.show();
        QApplication::processEvents();
        save(box, QString::fromLatin1(name));
    };
    // Pointers avoid copying each report into the pair list.
    for (const auto& [report, name] :
         {std::pair{&noFit, "convert-no-fit"}, std::pair{&noName, "convert-no-name"},
          std::pair{&notText, "convert-name-not-text"},
          std::pair{&namesToTags, "convert-part-fit-not-written"},
          std::pair{&tagsToNames, "convert-names-taken-too-long"}}) {
        show(ConvertMessage(*report), name);
    }
    // What the answers dialog, the tag editor dialog and the tag pane say when a file refuses the write.
    show(TagsNotWrittenMessage({{file("/05. Fjord Quartet - Tide.m4a"), KesSystemError(EPERM)}}),
         "message-tags-not-written");
    show(TagsNotWrittenMessage({{file("/B-side. Fjord Quartet - Tide.m4a"), E_FAIL, kTagTrack},
                                {file("/06. Fjord Quartet - Undertow.m4a"), E_FAIL, kTagTrack},
                                {file("/07. Fjord Quartet - Lanterns.mp3"), KesSystemError(EPERM)}}),
         "message-tags-not-written-reasons");
    show(TagsNotWrittenMessage({{file("/08. Fjord Quartet - Ice.m4a"), KES_E_TAGS_DAMAGED},
                                {file("/09. Fjord Quartet - Drift.mp3"), KES_E_TAGS_DAMAGED},
                                {file("/10. Fjord Quartet - Wake.flac"), KES_E_CHANGED_MEANWHILE}}),
         "message-tags-damaged");
    show(TagsNotWrittenMessage(
             {{file("/11. Fjord Quartet - Thaw.mp3"), KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"},
              {file("/12. Fjord Quartet - Ember.mp3"), KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"},
              {file("/13. Fjord Quartet - Shore.mp3"), KES_E_TAGS_WOULD_LOSE, 0, false, u"DATE"},
              {file("/14. Fjord Quartet - Tide.flac"), KES_E_TAGS_DAMAGED}}),
         "message-tags-would-lose");
}

} // namespace

// One network answer over the real file; when Load fails, nothing is shown and the failure is
// reported on stderr.
bool RenderLongFieldAnswers(const std::function<void(QWidget&, const QString&)>& save, const QString& file) {
    CNetAnswersDlg dialog(FromQString(file), {{4, u"Fjord Quartet", u"Northern Light", u"Winter Songs"}},
                          nullptr);
    if (!dialog.Load()) {
        std::fprintf(stderr, "cannot read the tags of %s\n", qPrintable(file));
        return false;
    }
    dialog.show();
    QApplication::processEvents();
    save(dialog, QStringLiteral("dialog-net-answers-long-comment"));
    return true;
}

void RenderTagScreens(const std::function<void(QWidget&, const QString&)>& save) {
    // Sample histories in the renderer's own settings, removed again at the end.
    CConfig::SetString("HelperArtists", u"\"The Quiet Hours\";\"Marta Vell\";\"Northbound\";");
    CConfig::SetString("HelperAlbums", u"\"Lanterns\";\"Low Tide Sessions\";");
    CConfig::SetString("HelperConvert2", u"\"<artist> - <title>\";\"<track>. <title>\";");

    // The folder and everything written into it are removed when `sample` goes out of scope at the
    // function's end.
    QTemporaryDir sample;
    const QString album = sample.path() + QStringLiteral("/Lanterns");
    // mkpath also creates the album folder, so the album holds an Artwork subfolder next to the
    // songs.
    QDir().mkpath(album + QStringLiteral("/Artwork"));
    SampleTags tags;
    const struct {
        const char16_t* name;
        Fields fields;
    } songs[] = {
        {u"01. The Quiet Hours - Harbour Lights.mp3",
         {{1, u"Harbour Lights"},
          {2, u"The Quiet Hours"},
          {3, u"Lanterns"},
          {4, u"2021"},
          {5, u"1"},
          {7, u"Indie"}}},
        {u"02. The Quiet Hours - Paper Boats.flac",
         {{1, u"Paper Boats"},
          {2, u"The Quiet Hours"},
          {3, u"Lanterns"},
          {4, u"2021"},
          {5, u"2"},
          {6, u"Recorded live at the old mill"},
          {7, u"Indie"}}},
        {u"03. The Quiet Hours - Northern Line.ogg",
         {{1, u"Northern Line"},
          {2, u"The Quiet Hours"},
          {3, u"Lanterns"},
          {4, u"2021"},
          {5, u"3"},
          {7, u"Indie"}}},
        {u"04. The Quiet Hours - Undertow.mp3",
         {{1, u"Undertow"}, {2, u"The Quiet Hours"}, {3, u"Lanterns"}, {4, u"2022"}, {5, u"4"}}},
    };
    // The files on disk are only zero bytes for the views to list; their tags come from `tags`.
    for (const auto& song : songs) {
        QFile file(album + QLatin1Char('/') + ToQString(song.name));
        file.open(QIODevice::WriteOnly);
        // tags.files grows by one each pass, so the sizes are 300000, 390000, 480000 and 570000
        // bytes.
        file.write(QByteArray(300000 + 90000 * static_cast<int>(tags.files.size()), '\0'));
        tags.files[song.name] = song.fields;
    }
    // Run after every file and its tags exist, so the view lists all four.
    RenderFolderWithPane(save, tags, album);

    {
        // Each dialog sits in its own block so it is destroyed before the next screen is built.
        CConvertDlg dialog(CConvertDlg::Direction::TagsToName, {u"<artist> - <title>", u"<track>. <title>"},
                           nullptr);
        dialog.show();
        QApplication::processEvents();
        save(dialog, QStringLiteral("convert-dialog"));
    }

    {
        // Added before the dialog loads, so the Inbox path, which is never created on disk,
        // resolves to this entry.
        tags.files[u"Harbour Lights (remaster).mp3"] = {
            {1, u"Harbour Lights"}, {2, u"Quiet Hours"}, {3, u"Lanterns (Deluxe)"}, {5, u"01"}};
        SampleResults results;
        NoShell shell;
        const QString path = album + QStringLiteral("/01. The Quiet Hours - Harbour Lights.mp3");
        CTagEditorDlg dialog(
            {FromQString(path),
             FromQString(sample.path() + QStringLiteral("/Inbox/Harbour Lights (remaster).mp3")),
             FromQString(album + QStringLiteral("/04. The Quiet Hours - Undertow.mp3"))},
            results, shell, tags, nullptr);
        if (dialog.Load()) {
            QTreeWidget& list = dialog.FileList();
            // Makes the second file, the Inbox copy, current.
            list.setCurrentItem(list.topLevelItem(1));
            dialog.show();
            QApplication::processEvents();
            save(dialog, QStringLiteral("tag-editor"));
        }
    }
    {
        // A locked file: OK tells why and the dialog stays open with what the user typed.
        tags.locked.insert(u"04. The Quiet Hours - Undertow.mp3");
        SampleResults results;
        NoShell shell;
        CTagEditorDlg dialog({FromQString(album + QStringLiteral("/04. The Quiet Hours - Undertow.mp3"))},
                             results, shell, tags, nullptr);
        if (dialog.Load()) {
            dialog.show();
            // Typed values that the failed write leaves in the dialog for the picture.
            dialog.SetFieldText(5, QStringLiteral("07"));
            dialog.SetFieldText(2, QStringLiteral("Lanterns (Deluxe)"));
            dialog.accept();
            QApplication::processEvents();
            save(dialog, QStringLiteral("tag-editor-locked"));
            // NoShell only collected the error text, so the message box is built and saved
            // separately over the dialog.
            if (!shell.errors.isEmpty()) {
                const std::unique_ptr<QMessageBox> box = MakeErrorBox(&dialog, shell.errors.front());
                box->show();
                QApplication::processEvents();
                save(*box, QStringLiteral("tag-editor-locked-message"));
            }
        }
        // Unlocked again so later screens can write to the file.
        tags.locked.clear();
    }
    RenderConvertMessages(save, album);
    // Empty strings overwrite the sample histories set at the start.
    for (const char* setting : {"HelperArtists", "HelperAlbums", "HelperConvert2"}) {
        CConfig::SetString(setting, u"");
    }
}
