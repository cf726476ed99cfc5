// What a Start command queues.
#include "ui/core/ScanRequests.h"

#include <gtest/gtest.h>

namespace {

// Gives a braced folder list a vector type so that the case table can hold it. Each entry holds a
// path, a group number and the subfolder flag.
std::vector<SelectedFolder> Folders(std::initializer_list<SelectedFolder> folders) {
    return folders;
}

// No folders give no requests. When every folder is in group 1, each request carries group 0. Once
// one folder is in group 2, each request carries its own folder's group, 1 or 2. Path and
// subfolder flag are copied in the list's order in every case.
TEST(ScanRequestsTest, CompareRequestsUseGroupsOnlyWhenSomeFolderIsOutsideGroupOne) {
    struct Case {
        const char* name;
        std::vector<SelectedFolder> folders;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"all in group 1",
         Folders({{u"/a", 1, true}, {u"/b", 1, false}, {u"/c", 1, true}, {u"/d", 1, true}}),
         {0, 0, 0, 0}},
        {"one in group 2",
         Folders({{u"/a", 1, true}, {u"/b", 2, false}, {u"/c", 1, true}, {u"/d", 1, true}}),
         {1, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto requests = BuildScanRequests(c.folders, ScanKind::Compare);
        ASSERT_EQ(requests.size(), c.groups.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i]->kind, WorkKind::ComparePath);
            EXPECT_EQ(requests[i]->path, c.folders[i].path) << "in the list's order";
            EXPECT_EQ(requests[i]->group, c.groups[i]);
            EXPECT_EQ(requests[i]->recurse, c.folders[i].recurse);
        }
    }
}

// An analyze request keeps the folder's path and subfolder flag. The group, 3 for the first
// folder, is not checked here.
TEST(ScanRequestsTest, AnalyzeRequestsCarryPathAndSubfolders) {
    const auto folders = Folders({{u"/a", 3, false}, {u"/b", 1, true}});
    const auto requests = BuildScanRequests(folders, ScanKind::Analyze);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]->kind, WorkKind::AnalyzePath);
    EXPECT_EQ(requests[0]->path, u"/a");
    EXPECT_FALSE(requests[0]->recurse);
    EXPECT_TRUE(requests[1]->recurse);
}

} // namespace
