/*
 * Holds a constant table of the main commands with their text and description keys, checked at
 * compile time to be strictly ascending by id. Callers get the whole table or one row found by
 * binary search.
 */
#include "ui/core/CommandTable.h"

#include "ui/core/CommandIds.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<CommandRow, 22> kRows{{
    {cmd::kViewMediumIcons, u"VIEW_MEDIUM_ICONS", u"VIEW_MEDIUM_ICONS_DESCR"},
    {cmd::kViewSmallIcons, u"VIEW_SMALL_ICONS", u"VIEW_SMALL_ICONS_DESCR"},
    {cmd::kViewList, u"VIEW_LIST", u"VIEW_LIST_DESCR"},
    {cmd::kViewDetails, u"VIEW_DETAILS", u"VIEW_DETAILS_DESCR"},
    {cmd::kNetworkStart, u"MENU_NETWORK_START", u"MENU_NETWORK_START_DESCR"},
    {cmd::kNetworkStop, u"MENU_NETWORK_STOP", u"MENU_NETWORK_STOP_DESCR"},
    {cmd::kNetworkRelogin, u"MENU_NETWORK_RELOGIN", u"MENU_NETWORK_RELOGIN_DESCR"},
    {cmd::kNetworkStatus, u"MENU_NETWORK_STATUS", u"MENU_NETWORK_STATUS_DESCR"},
    {cmd::kRearrange, u"MENU_REARRANGE", u"MENU_REARRANGE_DESCR"},
    {cmd::kAutomark, u"MENU_AUTOMARK", u"MENU_AUTOMARK_DESCR"},
    {cmd::kStart, u"MENU_START", u"MENU_START_DESCR"},
    {cmd::kPause, u"MENU_PAUSE", u"MENU_PAUSE_DESCR"},
    {cmd::kStop, u"MENU_STOP", u"MENU_STOP_DESCR"},
    {cmd::kSavePlaylist, u"MENU_SAVE_PLAYLIST", u"MENU_SAVE_PLAYLIST_DESCR"},
    {cmd::kOptions, u"MENU_OPTIONS", u"MENU_OPTIONS_DESCR"},
    {cmd::kCheckUpdates, u"MENU_CHECK_UPDATES", u"MENU_CHECK_UPDATES_DESCR"},
    // Both start commands describe themselves as the plain Start does.
    {cmd::kStartCompare, u"MENU_START_COMPARE", u"MENU_START_DESCR"},
    {cmd::kStartAnalyze, u"MENU_START_ANALYZE", u"MENU_START_DESCR"},
    {cmd::kAbout, u"MENU_ABOUT", u"MENU_ABOUT_DESCR"},
    {cmd::kExit, u"MENU_EXIT", u"MENU_EXIT_DESCR"},
    {cmd::kViewToolbar, u"MENU_TOOLBAR", u"MENU_TOOLBAR_DESCR"},
    {cmd::kViewStatusBar, u"MENU_STATUS_BAR", u"MENU_STATUS_BAR_DESCR"},
}};

// A neighbouring pair whose first id is not below the second would break the order or repeat an
// id. A row inserted out of place therefore fails the build instead of silently breaking
// FindCommandRow's search.
static_assert(std::ranges::adjacent_find(kRows, [](const CommandRow& a,
                                                   const CommandRow& b) { return a.id >= b.id; }) ==
                  kRows.end(),
              "command rows must be sorted by id without repeats");

} // namespace

std::span<const CommandRow> CommandRows() {
    return kRows;
}

const CommandRow* FindCommandRow(uint32_t id) {
    // lower_bound on the id projection gives the first row whose id is not below `id`. Example:
    // 131 lands on the kNetworkStart row (132), whose id differs, so the result is null.
    const auto it = std::ranges::lower_bound(kRows, id, {}, &CommandRow::id);
    return it != kRows.end() && it->id == id ? &*it : nullptr;
}
