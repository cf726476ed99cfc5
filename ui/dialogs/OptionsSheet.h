#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/options/OptionsSheet.h"

#include <QDialog>
#include <functional>

class QTabWidget;
class CGeneralPage;
class CNetworkPage;
class CMiscPage;
class CDecodersPage;

// What the sheet reaches outside the settings.
struct OptionsHooks {
    // Empties the comparison cache at once; the sheet's outcome does not undo it.
    std::function<HResult()> clearCache;
    // The yes/no question before the cache is cleared; a question box over `parent` when not set.
    std::function<bool(QWidget* parent)> confirmClearCache;
};

// The modal options sheet: General, Network, Miscellaneous and Decoders. A page reads its settings the
// first time it is shown; OK writes the pages that were shown, Cancel writes nothing. Interface thread.
class COptionsSheet final : public QDialog {
    Q_OBJECT
public:
    COptionsSheet(QWidget* parent, OptionsHooks hooks);
    ~COptionsSheet() override;

    QTabWidget* Tabs() const { return m_tabs; }
    const COptionsSheetModel& Model() const { return m_model; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPage(int index);

    COptionsSheetModel m_model;
    OptionsHooks m_hooks;
    QTabWidget* m_tabs = nullptr;
    CGeneralPage* m_general = nullptr;
    CNetworkPage* m_network = nullptr;
    CMiscPage* m_misc = nullptr;
    CDecodersPage* m_decoders = nullptr;
    bool m_centred = false;
};

// Runs the sheet modally over `parent`; true when it ended with OK, after the pages that were shown wrote
// their settings. The main frame's Options command passes its engine's cache as `hooks.clearCache`.
bool ShowOptionsSheet(QWidget* parent, OptionsHooks hooks);
