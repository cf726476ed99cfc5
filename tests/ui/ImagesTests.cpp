// Every image id the menus, toolbar, group lists and arrow buttons use has its picture.
#include "ui/Images.h"
#include "ui/core/CommandIds.h"

#include <gtest/gtest.h>

namespace {

// `toolbar` marks the images also checked at 24 x 24. The four ids from kGroup1 on are checked as
// consecutive values.
TEST(ImagesTest, EveryImageIdHasItsSizes) {
    const struct {
        uint32_t id;
        bool toolbar;
    } images[] = {{img::kStart, true},
                  {img::kPause, true},
                  {img::kStop, true},
                  {img::kSavePlaylist, true},
                  {img::kOptions, true},
                  {img::kAbout, true},
                  {img::kRearrange, true},
                  {img::kAutomark, true},
                  {img::kStartAnalyze, false},
                  {img::kGroup1, false},
                  {img::kGroup1 + 1, false},
                  {img::kGroup1 + 2, false},
                  {img::kGroup1 + 3, false},
                  {img::kArrowUp, false},
                  {img::kArrowDown, false},
                  {img::kArrowUpDisabled, false},
                  {img::kArrowDownDisabled, false}};
    // ASSERT stops the test at the first missing icon, while the size checks only record a failure
    // and go on.
    for (const auto& image : images) {
        const QIcon icon = ImageIcon(image.id);
        ASSERT_FALSE(icon.isNull()) << image.id;
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << image.id;
        if (image.toolbar) {
            // actualSize never exceeds the requested size, so getting exactly 24 x 24 means the
            // icon provides at least that size.
            EXPECT_EQ(icon.actualSize(QSize(24, 24)), QSize(24, 24)) << image.id;
        }
    }
    // Ids 0 and 233 must give a null icon.
    EXPECT_TRUE(ImageIcon(0).isNull());
    EXPECT_TRUE(ImageIcon(233).isNull());
    // The program icon must come at 64 x 64, and the kProgram image at 32 x 32.
    EXPECT_EQ(ProgramIcon().actualSize(QSize(64, 64)), QSize(64, 64));
    EXPECT_EQ(ImageIcon(img::kProgram).actualSize(QSize(32, 32)), QSize(32, 32));
}

} // namespace
