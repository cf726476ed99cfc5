// The tag editor dialog over a fake tagger and a fake results view.
#include "app/Config.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/FakeTagAccess.h"
#include "tests/ui/core/FakeTagEditorHost.h"
#include "ui/FileShell.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/dialogs/TagEditorDlg.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Records the paths it is asked to open and the error texts it is asked to show, answers yes to
// every confirmation, and refuses trash and both choosers, so no system dialog or file manager
// appears.
class QuietShell final : public IFileShell {
public:
    std::vector<std::u16string> opened;
    QStringList errors;
    bool Open(const std::u16string& path) override {
        opened.push_back(path);
        return true;
    }
    bool MoveToTrash(const std::u16string&) override { return false; }
    bool Confirm(QWidget*, const QString&) override { return true; }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override { return std::nullopt; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    void ShowNotice(QWidget*, const QString&) override {}
};

class TagEditorDlgTest : public ::testing::Test {
protected:
    // Settings and texts live in the test folder. edited.mp3 has a 1500-character value for tag 6,
    // cached.mp3 has results details but no tags, and edited.mp3's details carry a duration of
    // 185000.
    TagEditorDlgTest() {
        CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir.Path()));
        CTranslator::InitAt(m_dir.Path());
        m_tags.files[u"/m/edited.mp3"] = {{1, u"Song"}, {2, u"Band"}, {6, std::u16string(1500, u'c')}};
        m_tags.files[u"/m/first.mp3"] = {{1, u"First"}, {7, u"Rock"}};
        m_tags.files[u"/m/third.mp3"] = {{1, u"Third"}};
        m_results.details[u"/m/cached.mp3"] = {
            u"Cached title", u"Cached artist", u"Cached album", 2048, 61000, 192000};
        m_results.details[u"/m/edited.mp3"] = {u"", u"", u"", 4096, 185000, 320000};
    }
    // The dialog is destroyed first, while the translator and settings it was built with still
    // exist.
    ~TagEditorDlgTest() override {
        m_dialog.reset();
        CTranslator::ResetForTesting();
        CConfig::Close();
    }

    // Replaces any dialog the fixture already holds, so a second Open destroys the first.
    CTagEditorDlg& Open(std::vector<std::u16string> files) {
        m_dialog = std::make_unique<CTagEditorDlg>(std::move(files), m_results, m_shell, m_tags, nullptr);
        EXPECT_TRUE(m_dialog->Load());
        return *m_dialog;
    }
    // Bold marks the file the editor was opened for.
    static bool Bold(const QTreeWidget& list, int row) { return list.topLevelItem(row)->font(0).bold(); }

    TempFolder m_dir;
    FakeTagAccess m_tags;
    FakeTagEditorHost m_results;
    QuietShell m_shell;
    std::unique_ptr<CTagEditorDlg> m_dialog;
};

TEST_F(TagEditorDlgTest, OpenedFileFirstInBoldWithItsValues) {
    // The first path is the opened file: it gives the title and is the bold row.
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3", u"/m/cached.mp3", u"/m/third.mp3"});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tag editor: /m/edited.mp3"));
    QTreeWidget& list = dialog.FileList();
    ASSERT_EQ(list.topLevelItemCount(), 4);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("edited.mp3"));
    // A duration of 185000 is shown as 185 s, that is 3:05; first.mp3 has no results details, so
    // it shows "n/a".
    EXPECT_EQ(list.topLevelItem(0)->text(1), QStringLiteral("3:05"));
    EXPECT_TRUE(Bold(list, 0));
    EXPECT_FALSE(Bold(list, 1));
    EXPECT_EQ(list.topLevelItem(1)->text(0), QStringLiteral("n/a"));
    EXPECT_EQ(dialog.FieldText(0), QStringLiteral("Song"));
    // Item 0 is selected at the start, so its own values show in grey.
    EXPECT_EQ(dialog.SourceText(1), QStringLiteral("Band"));
    // Without an opened file there is nothing to edit.
    CTagEditorDlg unopened({u"/m/cached.mp3"}, m_results, m_shell, m_tags, nullptr);
    // cached.mp3 has no tags in the fake tagger, so Load fails and the dialog is not used.
    EXPECT_FALSE(unopened.Load());
}

TEST_F(TagEditorDlgTest, BoxesLinksAndColumnsKeepTheirSizes) {
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3"});
    // Each field slot's edit box uses 24-pixel text and its grey label 16-pixel text.
    for (int slot = 0; slot < kEditorFieldCount; ++slot) {
        const auto id = static_cast<size_t>(slot);
        EXPECT_EQ(dialog.findChild<QWidget*>(ControlName(CTagEditorDlg::kEditIds[id]))->font().pixelSize(),
                  24);
        EXPECT_EQ(dialog.findChild<QLabel*>(ControlName(CTagEditorDlg::kSourceIds[id]))->font().pixelSize(),
                  16);
    }
    EXPECT_EQ(dialog.FileList().columnWidth(0), 200);
    // A link is underlined only while the pointer is over it.
    auto* link = dialog.findChild<QLabel*>(ControlName(CTagEditorDlg::kLinkIds[0]));
    EXPECT_EQ(link->font().pixelSize(), 16);
    EXPECT_FALSE(link->font().underline());
    // An enter event turns the underline on and a leave event turns it off again.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    // A click copies the grey value.
    dialog.FileList().setCurrentItem(dialog.FileList().topLevelItem(1));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(dialog.FieldText(0), QStringLiteral("First"));
}

TEST_F(TagEditorDlgTest, GreyValuesFallBackToTheResultsDetails) {
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3", u"/m/cached.mp3"});
    QTreeWidget& list = dialog.FileList();
    list.setCurrentItem(list.topLevelItem(1));
    EXPECT_EQ(dialog.SourceText(0), QStringLiteral("First"));
    // Slots do not match tag ids one to one: slot 6 shows tag 7, "Rock".
    EXPECT_EQ(dialog.SourceText(6), QStringLiteral("Rock"));
    list.setCurrentItem(list.topLevelItem(2));
    // cached.mp3 has no tags, so the grey values come from its results details; there is nothing
    // for slot 4, and with no selection every grey value is empty.
    EXPECT_EQ(dialog.SourceText(0), QStringLiteral("Cached title"));
    EXPECT_EQ(dialog.SourceText(2), QStringLiteral("Cached album"));
    EXPECT_EQ(dialog.SourceText(4), QString());
    list.clearSelection();
    EXPECT_EQ(dialog.SourceText(0), QString());

    // The copy links take the grey values over.
    list.setCurrentItem(list.topLevelItem(1));
    dialog.CopyField(6);
    EXPECT_EQ(dialog.FieldText(6), QStringLiteral("Rock"));
}

TEST_F(TagEditorDlgTest, PopupAndDeleteKeepTheEditedFile) {
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3", u"/m/third.mp3"});
    std::vector<size_t> sizes;
    // Records how many items each menu holds and shows none; the opened file's row offers 2 items
    // and another file's row offers 6.
    dialog.SetPopupRunner([&sizes](const Menu& menu, const QPoint&) {
        sizes.push_back(menu.items.size());
        return 0u;
    });
    QTreeWidget& list = dialog.FileList();
    for (int row : {0, 1}) {
        Q_EMIT list.customContextMenuRequested(list.visualItemRect(list.topLevelItem(row)).center());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 6}));

    // Deleting goes through the results host; the opened file stays first and bold, and row 1 is
    // then third.mp3, whose folder "/m" Browse opens.
    dialog.OnFileCommand(CTagEditorModel::kDelete, 1);
    EXPECT_EQ(m_results.deleted, std::vector<std::u16string>{u"/m/first.mp3"});
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_TRUE(Bold(list, 0));
    dialog.OnFileCommand(CTagEditorModel::kBrowse, 1);
    EXPECT_EQ(m_shell.opened, std::vector<std::u16string>{u"/m"});
}

TEST_F(TagEditorDlgTest, ALongFieldIsOnlyReplacedWhole) {
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3"});
    // Slot 3 shows tag 6, whose 1500 characters are more than the taggers hand, so it can only be
    // replaced whole.
    QLineEdit* comment = dialog.findChild<QLineEdit*>(ControlName(CTagEditorDlg::kEditIds[3]));
    EXPECT_TRUE(comment->isReadOnly()) << "more than the taggers hand";
    EXPECT_FALSE(dialog.findChild<QLineEdit*>(ControlName(CTagEditorDlg::kEditIds[0]))->isReadOnly());
    // The partner's empty comment copied over is the user's choice.
    dialog.FileList().setCurrentItem(dialog.FileList().topLevelItem(1));
    // Copying first.mp3's empty value unlocks the box, and accepting writes tag 6 as empty for the
    // opened file only.
    dialog.CopyField(3);
    EXPECT_FALSE(comment->isReadOnly());
    dialog.accept();
    EXPECT_EQ(m_tags.writes, (std::vector<FakeTagAccess::Write>{{u"/m/edited.mp3", 6, u""}}));
}

TEST_F(TagEditorDlgTest, ApplyWritesOnlyWhatChanged) {
    CTagEditorDlg& dialog = Open({u"/m/edited.mp3", u"/m/first.mp3"});
    // Only the changed slot is written (slot 4 as tag 4); the long tag-6 value is left at 1500
    // characters.
    dialog.SetFieldText(4, QStringLiteral("1999"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_tags.writes, (std::vector<FakeTagAccess::Write>{{u"/m/edited.mp3", 4, u"1999"}}));
    EXPECT_EQ(m_tags.files[u"/m/edited.mp3"][6].size(), 1500u);
    EXPECT_TRUE(m_shell.errors.isEmpty());

    // A file that refuses the write is reported, and the dialog stays open with what the user typed, to
    // try again or to cancel.
    m_tags.readOnly.insert(u"/m/edited.mp3");
    // Replaces the first dialog; the refused write is reported once with E_ACCESSDENIED for that
    // file.
    CTagEditorDlg& again = Open({u"/m/edited.mp3"});
    // Shown so that staying visible after a refused accept can be checked.
    again.show();
    again.SetFieldText(0, QStringLiteral("New"));
    again.SetFieldText(5, QStringLiteral("07"));
    again.accept();
    ASSERT_EQ(m_shell.errors.size(), 1);
    EXPECT_EQ(m_shell.errors[0], ToQString(TagsNotWrittenMessage({{u"/m/edited.mp3", E_ACCESSDENIED}})));
    EXPECT_TRUE(again.isVisible());
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.FieldText(0), QStringLiteral("New"));
    EXPECT_EQ(again.FieldText(5), QStringLiteral("07"));
    m_tags.readOnly.clear();
    m_tags.writes.clear();
    // Once writes are allowed again, the kept fields are written in slot order (slot 0 as tag 1,
    // slot 5 as tag 5) and no further error appears.
    again.accept();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(m_tags.writes, (std::vector<FakeTagAccess::Write>{{u"/m/edited.mp3", 1, u"New"},
                                                                {u"/m/edited.mp3", 5, u"07"}}));
    EXPECT_EQ(m_shell.errors.size(), 1);
}

} // namespace
