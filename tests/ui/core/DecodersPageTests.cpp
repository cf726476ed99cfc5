// The decoders page's rows, moves and the "Decoders" value it stores, against the real plug-in host
// loading the test decoders.
#include "app/Config.h"
#include "plugins/Externals.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"
#include "ui/core/options/DecodersPage.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace testids;

// Uses the plug-in host fixture's Install and Load to set up the host each test reads.
class DecodersPageTest : public PluginHostTest {};

// Name and extensions are copied without a terminator, so each must be shorter than its field.
DecoderRow MakeRow(const KesGuid& id, std::u16string_view name, std::u16string_view extensions,
                   uint8_t enabled) {
    DecoderRow row{};
    row.info.classId = id;
    std::copy(name.begin(), name.end(), row.info.name);
    std::copy(extensions.begin(), extensions.end(), row.info.extensions);
    row.enabled = enabled;
    return row;
}

// Collects row names in order, for comparing the results of moves.
std::vector<std::u16string> Names(const std::vector<DecoderRow>& rows) {
    std::vector<std::u16string> names;
    for (const DecoderRow& row : rows) {
        names.emplace_back(row.info.name);
    }
    return names;
}

TEST_F(DecodersPageTest, NoDecodersStoresAnEmptyValue) {
    Load();
    CDecodersPageModel page;
    // With no decoder installed the page loads no rows, and moves at 0 or with no selection are
    // refused.
    ASSERT_EQ(page.Load(), 0);
    EXPECT_EQ(page.RowCount(), 0u);
    EXPECT_FALSE(page.CanMoveUp(std::nullopt));
    EXPECT_FALSE(page.CanMoveDown(std::nullopt));
    EXPECT_FALSE(page.CanMoveUp(0));
    EXPECT_FALSE(page.CanMoveDown(0));
    page.Toggle(0); // nothing to toggle, nothing breaks
    const uint8_t old[] = {1, 2, 3};
    // Old bytes are stored first so the check below shows Apply clearing them.
    ASSERT_EQ(CConfig::SetData(old, sizeof old), 0);
    ASSERT_EQ(page.Apply(), 0);
    // The profile file reads an empty value as none; either way no record is left.
    std::vector<uint8_t> stored;
    CConfig::GetData(stored);
    EXPECT_TRUE(stored.empty());
}

TEST_F(DecodersPageTest, ExactBytesOfTwoRows) {
    CDecodersPageModel page;
    page.SetRows({MakeRow(MakeId(1), u"One", u"mp3 ogg", 1), MakeRow(MakeId(2), u"Two", u"", 0)});
    // Each row is its class id, a little-endian count of extension characters, those UTF-16
    // characters without a terminator, and one enabled byte; names are not stored.
    const std::vector<uint8_t> expected = {
        // class id 1, data1..data3 little-endian
        0x57, 0x7E, 0x5E, 0x6B, 0x01, 0x00, 0x11, 0x4A, 0x8E, 0x57, 0,   0, 0,   0,
        0,    1,    7,    0,    0,    0, // seven characters
        'm',  0,    'p',  0,    '3',  0,    ' ',  0,    'o',  0,    'g', 0, 'g', 0,
        1, // enabled
        0x57, 0x7E, 0x5E, 0x6B, 0x01, 0x00, 0x11, 0x4A, 0x8E, 0x57, 0,   0, 0,   0,
        0,    2,    0,    0,    0,    0, // cleared extensions: no characters
        0,                               // disabled
    };
    EXPECT_EQ(page.BuildValue(), expected);
}

TEST_F(DecodersPageTest, MovesStopAtTheEnds) {
    CDecodersPageModel page;
    page.SetRows({MakeRow(MakeId(1), u"A", u"", 1), MakeRow(MakeId(2), u"B", u"", 1),
                  MakeRow(MakeId(3), u"C", u"", 1)});
    EXPECT_FALSE(page.CanMoveUp(0));
    EXPECT_EQ(page.MoveUp(0), std::nullopt);
    EXPECT_FALSE(page.CanMoveDown(2));
    EXPECT_EQ(page.MoveDown(2), std::nullopt);
    EXPECT_EQ(page.MoveUp(std::nullopt), std::nullopt);
    EXPECT_EQ(Names(page.Rows()), (std::vector<std::u16string>{u"A", u"B", u"C"}));

    // Each move returns the new index: A B C becomes B A C, then B C A, and MoveUp(1) gives C B A.
    EXPECT_EQ(page.MoveDown(0), 1u);
    EXPECT_EQ(page.MoveDown(1), 2u);
    EXPECT_EQ(Names(page.Rows()), (std::vector<std::u16string>{u"B", u"C", u"A"}));
    EXPECT_EQ(page.MoveUp(1), 0u);
    EXPECT_EQ(Names(page.Rows()), (std::vector<std::u16string>{u"C", u"B", u"A"}));
}

TEST_F(DecodersPageTest, ExtensionsAreCutToTheField) {
    CDecodersPageModel page;
    page.SetRows({MakeRow(MakeId(1), u"A", u"wav", 1)});
    // Text longer than the field keeps its first 199 characters.
    page.SetExtensions(0, std::u16string(250, u'x'));
    EXPECT_EQ(page.Text(0, CDecodersPageModel::kExtensions), std::u16string(199, u'x'));
    page.SetExtensions(0, u"");
    EXPECT_EQ(page.Text(0, CDecodersPageModel::kExtensions), u"");
    // A row index past the end is ignored and adds no row.
    page.SetExtensions(5, u"ignored"); // no such row
    EXPECT_EQ(page.RowCount(), 1u);
}

TEST_F(DecodersPageTest, AppliedRowsAreWhatTheHostThenUses) {
    Install("multi");
    Load();
    CDecodersPageModel page;
    ASSERT_EQ(page.Load(), 0);
    // The host lists the test decoders in this order, the one off by default first.
    ASSERT_EQ(Names(page.Rows()), (std::vector<std::u16string>{u"Off by default", u"Merit 400", u"Merit 300",
                                                               u"Merit 200", u"Merit 100"}));
    EXPECT_EQ(page.Text(0, CDecodersPageModel::kLibrary), u"kes_test_multi.so");

    page.MoveDown(0);           // Merit 400 first
    page.Toggle(1);             // the one off by default on
    page.Toggle(3);             // Merit 200 off
    page.SetExtensions(4, u""); // Merit 100 offered every file
    page.SetExtensions(0, u"abc;de");
    // Apply must raise the host's generation by exactly one.
    const uint32_t generation = CExternals::GetGeneration();
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(CExternals::GetGeneration(), generation + 1);

    std::vector<DecoderRow> host;
    ASSERT_EQ(CExternals::GetDecoderRows(host), 0);
    ASSERT_EQ(host.size(), page.RowCount());
    // Row by row the host must report the same class, enabled flag and extensions as the page.
    for (size_t k = 0; k < host.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::memcmp(&host[k].info.classId, &page.Rows()[k].info.classId, sizeof(KesGuid)), 0);
        EXPECT_EQ(host[k].enabled, page.Rows()[k].enabled);
        EXPECT_EQ(std::u16string(host[k].info.extensions), page.Text(k, CDecodersPageModel::kExtensions));
    }
    EXPECT_EQ(std::u16string(host[0].info.extensions), u"abc;de");
    EXPECT_EQ(std::u16string(host[0].info.name), u"Merit 400");
    EXPECT_EQ(host[1].enabled, 1);
    EXPECT_EQ(host[3].enabled, 0);

    // A page opened afterwards starts from what was applied.
    CDecodersPageModel again;
    again.Load();
    // Comparing built values checks order, classes, flags and extensions at once.
    EXPECT_EQ(again.BuildValue(), page.BuildValue());
}

} // namespace
