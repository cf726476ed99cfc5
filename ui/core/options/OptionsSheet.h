#pragma once

#include "ui/core/options/DecodersPage.h"
#include "ui/core/options/GeneralPage.h"
#include "ui/core/options/MiscPage.h"
#include "ui/core/options/NetworkPage.h"

#include <array>
#include <cstddef>

// The options sheet's pages without widgets. A page reads its settings the first time it is shown and
// only pages that were shown write theirs on OK, so a page the user never opened cannot overwrite a
// value that changed meanwhile. Interface thread only.
class COptionsSheetModel {
public:
    enum Page : size_t { kGeneral, kNetwork, kMisc, kDecoders, kPageCount };

    // True the first time, after the page has read its settings.
    bool Show(Page page);
    // OK: every page that was shown writes its settings, in page order.
    void Apply() const;

    CGeneralPageModel general;
    CNetworkPageModel network;
    CMiscPageModel misc;
    CDecodersPageModel decoders;

private:
    std::array<bool, kPageCount> m_shown{};
};
