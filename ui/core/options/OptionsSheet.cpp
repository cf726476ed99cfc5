/*
 * Loads each options page's settings only on its first Show, and Apply writes back only the pages
 * that were loaded, in page order.
 */
#include "ui/core/options/OptionsSheet.h"

bool COptionsSheetModel::Show(Page page) {
    // A repeat Show returns false without reloading, so edits made since the first load survive
    // switching between pages.
    if (m_shown[page]) {
        return false;
    }
    m_shown[page] = true;
    switch (page) {
    case kGeneral:
        general.Load();
        break;
    case kNetwork:
        network.Load();
        break;
    case kMisc:
        misc.Load();
        break;
    case kDecoders:
        decoders.Load();
        break;
    case kPageCount:
        break;
    }
    return true;
}

void COptionsSheetModel::Apply() const {
    if (m_shown[kGeneral]) {
        general.Apply();
    }
    if (m_shown[kNetwork]) {
        network.Apply();
    }
    if (m_shown[kMisc]) {
        misc.Apply();
    }
    if (m_shown[kDecoders]) {
        decoders.Apply();
    }
}
