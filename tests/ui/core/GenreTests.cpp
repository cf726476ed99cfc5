// The genre names and the order the genre boxes show them in.
#include "ui/core/Genres.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(GenreTest, TableByNumber) {
    const auto table = GenreTable();
    ASSERT_EQ(table.size(), 148u);
    const struct {
        size_t id;
        std::u16string_view name;
    } spots[] = {{0, u"Blues"},        {7, u"Hip-Hop"},       {14, u"R&B"},
                 {25, u"Euro-Techno"}, {62, u"Pop/Funk"},     {78, u"Rock & Roll"},
                 {123, u"Acapella"},   {138, u"Black Metal"}, {140, u"Contemporary Cristian"},
                 {147, u"Synthpop"}};
    for (const auto& spot : spots) {
        EXPECT_EQ(table[spot.id], spot.name) << spot.id;
    }
    EXPECT_EQ(std::set<std::u16string_view>(table.begin(), table.end()).size(), 148u);
}

// Position of a name in the sorted list.
size_t Position(std::u16string_view name) {
    const auto& sorted = SortedGenres();
    return static_cast<size_t>(std::find(sorted.begin(), sorted.end(), name) - sorted.begin());
}

TEST(GenreTest, SortedLikeAWordList) {
    const auto& sorted = SortedGenres();
    ASSERT_EQ(sorted.size(), 148u);
    EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), GenreTable().begin()));
    EXPECT_TRUE(std::ranges::is_sorted(sorted, GenreNameLess));
    EXPECT_EQ(sorted.front(), u"Acapella");
    EXPECT_EQ(sorted.back(), u"Vocal");

    // Runs of neighbours: case ignored (Jazz, JPop), hyphens ignored (Euro..., Pop...), blanks and
    // punctuation before letters.
    const std::vector<std::vector<std::u16string_view>> runs{
        {u"Jazz", u"Jazz+Funk", u"JPop", u"Jungle"},
        {u"Ethnic", u"Eurodance", u"Euro-House", u"Euro-Techno", u"Fast Fusion"},
        {u"Pop", u"Pop/Funk", u"Pop-Folk", u"Porn Groove"},
        {u"Folk", u"Folk/Rock", u"Folklore"},
        {u"R&B", u"Rap", u"Rave"},
        {u"Rock", u"Rock & Roll"},
        {u"Classic Rock", u"Classical"},
        {u"Alternative", u"AlternRock", u"Ambient"},
    };
    for (const auto& run : runs) {
        for (size_t i = 1; i < run.size(); ++i) {
            EXPECT_EQ(Position(run[i]), Position(run[i - 1]) + 1)
                << std::string(run[i].begin(), run[i].end()) << " should follow "
                << std::string(run[i - 1].begin(), run[i - 1].end());
        }
    }
}

TEST(GenreTest, CompareRules) {
    EXPECT_TRUE(GenreNameLess(u"coop", u"co-op") != GenreNameLess(u"co-op", u"coop"));
    EXPECT_TRUE(GenreNameLess(u"Eurodance", u"Euro-House"));
    EXPECT_FALSE(GenreNameLess(u"Euro-House", u"Eurodance"));
    EXPECT_TRUE(GenreNameLess(u"top 40", u"Top 5"));
    EXPECT_TRUE(GenreNameLess(u"Top 40", u"Top Hits"));
    EXPECT_FALSE(GenreNameLess(u"Rock", u"Rock"));
}

} // namespace
