/*
 * Supplies the fixed genre names in their numbered order and in a display order built once from
 * GenreNameLess. CompareWords compares two names character by character through Weight, skipping
 * hyphens and apostrophes, and GenreNameLess breaks its ties with the exact code-unit order, so
 * the sort sees a strict total order.
 */
#include "ui/core/Genres.h"

#include <algorithm>
#include <array>

namespace {

// Indexed by the genre numbers that tags of the oldest kind store.
constexpr std::array<std::u16string_view, 148> kGenres{{
    u"Blues",
    u"Classic Rock",
    u"Country",
    u"Dance",
    u"Disco",
    u"Funk",
    u"Grunge",
    u"Hip-Hop",
    u"Jazz",
    u"Metal",
    u"New Age",
    u"Oldies",
    u"Other",
    u"Pop",
    u"R&B",
    u"Rap",
    u"Reggae",
    u"Rock",
    u"Techno",
    u"Industrial",
    u"Alternative",
    u"Ska",
    u"Death Metal",
    u"Pranks",
    u"Soundtrack",
    u"Euro-Techno",
    u"Ambient",
    u"Trip-Hop",
    u"Vocal",
    u"Jazz+Funk",
    u"Fusion",
    u"Trance",
    u"Classical",
    u"Instrumental",
    u"Acid",
    u"House",
    u"Game",
    u"Sound Clip",
    u"Gospel",
    u"Noise",
    u"AlternRock",
    u"Bass",
    u"Soul",
    u"Punk",
    u"Space",
    u"Meditative",
    u"Instrumental Pop",
    u"Instrumental Rock",
    u"Ethnic",
    u"Gothic",
    u"Darkwave",
    u"Techno-Industrial",
    u"Electronic",
    u"Pop-Folk",
    u"Eurodance",
    u"Dream",
    u"Southern Rock",
    u"Comedy",
    u"Cult",
    u"Gangsta",
    u"Top 40",
    u"Christian Rap",
    u"Pop/Funk",
    u"Jungle",
    u"Native American",
    u"Cabaret",
    u"New Wave",
    u"Psychedelic",
    u"Rave",
    u"Showtunes",
    u"Trailer",
    u"Lo-Fi",
    u"Tribal",
    u"Acid Punk",
    u"Acid Jazz",
    u"Polka",
    u"Retro",
    u"Musical",
    u"Rock & Roll",
    u"Hard Rock",
    u"Folk",
    u"Folk/Rock",
    u"National Folk",
    u"Swing",
    u"Fast Fusion",
    u"Bebob",
    u"Latin",
    u"Revival",
    u"Celtic",
    u"Bluegrass",
    u"Avantgarde",
    u"Gothic Rock",
    u"Progressive Rock",
    u"Psychedelic Rock",
    u"Symphonic Rock",
    u"Slow Rock",
    u"Big Band",
    u"Chorus",
    u"Easy Listening",
    u"Acoustic",
    u"Humour",
    u"Speech",
    u"Chanson",
    u"Opera",
    u"Chamber Music",
    u"Sonata",
    u"Symphony",
    u"Booty Bass",
    u"Primus",
    u"Porn Groove",
    u"Satire",
    u"Slow Jam",
    u"Club",
    u"Tango",
    u"Samba",
    u"Folklore",
    u"Ballad",
    u"Power Ballad",
    u"Rhythmic Soul",
    u"Freestyle",
    u"Duet",
    u"Punk Rock",
    u"Drum Solo",
    u"Acapella",
    u"Euro-House",
    u"Dance Hall",
    u"Goa",
    u"Drum & Bass",
    u"Club-House",
    u"Hardcore",
    u"Terror",
    u"Indie",
    u"BritPop",
    u"Negerpunk",
    u"Polsk Punk",
    u"Beat",
    u"Christian Gangs",
    u"Heavy Metal",
    u"Black Metal",
    u"Crossover",
    u"Contemporary Cristian",
    u"Cristian Rock",
    u"Merengue",
    u"Salsa",
    u"Thrash Metal",
    u"Anime",
    u"JPop",
    u"Synthpop",
}};

// Letters folded to lower case, then blanks and punctuation before digits before letters.
int Weight(char16_t c) {
    // Only ASCII letters are folded; any other character, including non-ASCII letters, keeps its
    // code and ranks with punctuation.
    if (c >= u'A' && c <= u'Z') {
        c = static_cast<char16_t>(c - u'A' + u'a');
    }
    // The rank sits above bit 16, so it outweighs any char16_t value: 'E' becomes 'e' with rank 2,
    // (2 << 16) | 0x65, and every letter weighs more than every digit or blank.
    const int rank = (c >= u'a' && c <= u'z') ? 2 : (c >= u'0' && c <= u'9') ? 1 : 0;
    return rank << 16 | c;
}

bool Ignored(char16_t c) {
    return c == u'-' || c == u'\'';
}

// Returns negative, zero or positive like strcmp; the result is a difference of weights, not just
// -1 or 1.
int CompareWords(std::u16string_view a, std::u16string_view b) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (i < a.size() && Ignored(a[i])) {
            ++i;
        }
        while (j < b.size() && Ignored(b[j])) {
            ++j;
        }
        // When one name runs out, the shorter one sorts first: a exhausted and b not gives 0 - 1 =
        // -1; both exhausted gives 0, even when they differ in skipped characters.
        if (i == a.size() || j == b.size()) {
            return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
        }
        // For example "Pop/Funk" against "Pop-Folk": the hyphen is skipped, so '/' (rank 0) meets
        // 'f' (rank 2) and "Pop/Funk" sorts first.
        if (const int d = Weight(a[i]) - Weight(b[j]); d != 0) {
            return d;
        }
        ++i;
        ++j;
    }
}

} // namespace

std::span<const std::u16string_view> GenreTable() {
    return kGenres;
}

// Names equal apart from case or skipped characters fall back to the exact order, which keeps the
// order strict and the sort's result fixed.
bool GenreNameLess(std::u16string_view a, std::u16string_view b) {
    if (const int words = CompareWords(a, b); words != 0) {
        return words < 0;
    }
    return a < b;
}

// The function-local static is built on the first call, and C++ makes that initialisation happen
// once even with concurrent callers; later calls return the same vector.
const std::vector<std::u16string_view>& SortedGenres() {
    static const std::vector<std::u16string_view> sorted = [] {
        std::vector<std::u16string_view> names(kGenres.begin(), kGenres.end());
        std::ranges::stable_sort(names, GenreNameLess);
        return names;
    }();
    return sorted;
}
