// Field boxes over history settings, and the genre box.
#include "app/Config.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/StringListBoxes.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

// Each test gets the settings and English texts that SettingsAndEnglish provides, for as long as
// the fixture lives.
class StringListBoxesTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_environment;
};

QStringList Entries(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i) {
        entries << box.itemText(i);
    }
    return entries;
}

TEST_F(StringListBoxesTest, FieldBoxRoundTrip) {
    // The stored history is quoted entries, each ending in ';'; filling the box adds "<unchanged>"
    // after them.
    CConfig::SetString("TagHistoryArtist", u"\"Nina\";\"Ben\";");
    QComboBox box;
    box.setEditable(true);
    ASSERT_EQ(FillComboFromStringList("TagHistoryArtist", box), S_OK);
    EXPECT_EQ(Entries(box),
              (QStringList{QStringLiteral("Nina"), QStringLiteral("Ben"), QStringLiteral("<unchanged>")}));

    // Saving writes the items in box order, drops the quotes inside an entry ("The \"Band\""
    // becomes "The Band") and does not store "<unchanged>".
    box.insertItem(0, QStringLiteral("The \"Band\""));
    ASSERT_EQ(SaveComboToStringList(box, "TagHistoryArtist"), S_OK);
    EXPECT_EQ(CConfig::GetString("TagHistoryArtist", u""), u"\"The Band\";\"Nina\";\"Ben\";");
}

TEST_F(StringListBoxesTest, GenreBoxSortedWithOptionalMarker) {
    QComboBox plain;
    ASSERT_EQ(FillGenreCombo(plain, false), S_OK);
    // 148 genres from "Acapella" to "Vocal"; asking for the marker adds "<unchanged>" last, for
    // 149 items.
    ASSERT_EQ(plain.count(), 148);
    EXPECT_EQ(plain.itemText(0), QStringLiteral("Acapella"));
    EXPECT_EQ(plain.itemText(147), QStringLiteral("Vocal"));
    // "Jazz" before "JPop" shows the order ignores case: a case-sensitive order would put 'P' (80)
    // before 'a' (97).
    EXPECT_LT(plain.findText(QStringLiteral("Jazz")), plain.findText(QStringLiteral("JPop")));

    QComboBox withMarker;
    ASSERT_EQ(FillGenreCombo(withMarker, true), S_OK);
    ASSERT_EQ(withMarker.count(), 149);
    EXPECT_EQ(withMarker.itemText(147), QStringLiteral("Vocal"));
    EXPECT_EQ(withMarker.itemText(148), QStringLiteral("<unchanged>"));
}

} // namespace
