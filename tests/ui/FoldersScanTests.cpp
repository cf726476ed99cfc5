// A scan of the folders ticked in the folders tab, started from the frame, on the real worker pool.
#include "app/Config.h"
#include "platform/Text.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/SelectedFoldersModel.h"
#include "ui/core/CommandIds.h"

#include <QItemSelectionModel>
#include <QTreeView>

namespace {

class FoldersScanTest : public FrameTest {
protected:
    // Expands the tree down to `path` and returns its item.
    static QModelIndex Reveal(CFoldersView& view, const std::u16string& path) {
        for (size_t end = 0; end != std::u16string::npos; end = path.find(u'/', end + 1)) {
            const QModelIndex ancestor = view.TreeModel().Find(path.substr(0, std::max<size_t>(end, 1)));
            if (ancestor.isValid()) {
                view.Tree().expand(ancestor);
            }
        }
        return view.TreeModel().Find(path);
    }
};

TEST_F(FoldersScanTest, TickedFoldersAreScannedInTheirGroups) {
    MakeCollection(3, 500);
    // A copy inside the first folder: the same group, so never paired while groups are in use.
    Song("one/again.syn", "Song number 0 of the evening", "Band A and friends", 500);
    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    CFoldersView& view = *frame.FoldersView();

    const std::u16string one = kes::Utf8ToUtf16(m_dir + "/music/one");
    const std::u16string two = kes::Utf8ToUtf16(m_dir + "/music/two");
    for (const std::u16string& path : {one, two}) {
        const QModelIndex item = Reveal(view, path);
        ASSERT_TRUE(item.isValid()) << kes::Utf16ToUtf8(path);
        view.OnCheckTreeClick(item);
    }
    ASSERT_EQ(view.SelectedModel().rowCount(), 2);
    view.SelectedList().selectionModel()->select(view.SelectedModel().index(1, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.OnListCommand(cmd::kGroup1 + 1);

    frame.OnCommand(cmd::kStartCompare);
    EXPECT_EQ(CConfig::GetString("Folders", u""), u"\"" + one + u"\":1;\"" + two + u"\":2;");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frame.Engine().Activity() == PoolActivity::Idle && frame.Action(cmd::kStart)->isEnabled();
        },
        30000));

    // Every pair crosses the groups, each file carrying its folder's group: the copy in one/ pairs with
    // its match in two/ but not with its twin beside it.
    frame.Pairs().FlushQueue(); // whatever the view has not drained yet
    ASSERT_EQ(frame.Pairs().PairCount(), 4u);
    for (const PairRecord& pair : frame.Pairs().Pairs()) {
        const bool firstInOne = pair.path1.starts_with(one + u"/");
        const std::u16string& inTwo = firstInOne ? pair.path2 : pair.path1;
        EXPECT_EQ(firstInOne ? pair.group1 : pair.group2, 1) << kes::Utf16ToUtf8(pair.path1);
        EXPECT_EQ(firstInOne ? pair.group2 : pair.group1, 2) << kes::Utf16ToUtf8(pair.path2);
        EXPECT_TRUE(inTwo.starts_with(two + u"/deep/")) << kes::Utf16ToUtf8(inTwo);
    }
    CloseAndWait(*opened);
}

} // namespace
