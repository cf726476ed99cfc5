/*
 * Writes sample settings to the settings store, loads the external decoders, and shows the options
 * sheet and the rearrange and automark dialogs over one owner window, handing each page or dialog
 * to `save`. The externals are loaded before the sheet is built so that its decoder page has
 * entries, and they are shut down only after every dialog is gone.
 */
#include "ui/screens/OptionsScreens.h"

#include "app/Config.h"
#include "plugins/Externals.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/dialogs/CriteriaDialogs.h"
#include "ui/dialogs/OptionsSheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

void SampleSettings() {
    // CompareMethods and AutomarkMethod are bit sets, here with several bits combined.
    CConfig::SetInt32("CompareMethods", 1 | 2 | 8);
    CConfig::SetInt32("SensitivityTags", 80);
    CConfig::SetInt32("SensitivityContent", 75);
    CConfig::SetInt32("SensitivityDuration", 70);
    CConfig::SetInt32("NetOpenTcpPort", 1);
    CConfig::SetInt32("NetTcpPort", 70000); // out of range: the page warns
    CConfig::SetString("NetProxy", u"proxy.example.lan");
    CConfig::SetInt32("NetProxyPort", 8080);
    CConfig::SetString("MoveFolder", u"/home/anna/Music/Duplicates");
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("ArrangeOrder", u"3,1,2,5,4");
    CConfig::SetInt32("AutomarkMethod", 2 | 4);
    CConfig::SetInt32("AutomarkPrecise", 73);
}

void Settle(QWidget& window) {
    window.show();
    QApplication::processEvents();
}

} // namespace

void RenderOptionsDialogs(const std::function<void(QWidget&, const QString&)>& save) {
    SampleSettings();
    CExternals::Init();

    // One owner window stands beneath every dialog, so each opens over the same parent geometry.
    QWidget owner;
    owner.setGeometry(40, 40, 900, 700);
    {
        COptionsSheet sheet(&owner, {});
        // The loop takes each page's name by its index in tab order.
        const char* names[] = {"options-general", "options-network", "options-misc", "options-decoders"};
        Settle(sheet);
        for (int page = 0; page < sheet.Tabs()->count(); ++page) {
            sheet.Tabs()->setCurrentIndex(page);
            // On page index 3 the tree found by that control name, when present, gets its first
            // row made current so that the picture shows a selection.
            if (auto* list = sheet.findChild<QTreeWidget*>(ControlName(1098)); list != nullptr && page == 3) {
                list->setCurrentItem(list->topLevelItem(0));
            }
            QApplication::processEvents();
            save(sheet, QString::fromLatin1(names[page]));
        }
        // The same sheet made small and large: the pages must still fit and read.
        sheet.Tabs()->setCurrentIndex(0);
        // minimumSizeHint is the smallest size the sheet's layout asks for, so this picture shows
        // the pages at their tightest.
        sheet.resize(sheet.minimumSizeHint());
        QApplication::processEvents();
        save(sheet, QStringLiteral("options-general-smallest"));
        sheet.resize(760, 560);
        QApplication::processEvents();
        save(sheet, QStringLiteral("options-general-large"));
    }
    {
        // The rearrange dialog reads the ArrangeOrder written above; its third row is made
        // current.
        CRearrangeDlg rearrange(&owner);
        Settle(rearrange);
        rearrange.Criteria()->List()->setCurrentRow(2);
        QApplication::processEvents();
        save(rearrange, QStringLiteral("rearrange"));
    }
    {
        CAutomarkDlg automark(&owner);
        Settle(automark);
        automark.Criteria()->List()->setCurrentRow(0);
        QApplication::processEvents();
        save(automark, QStringLiteral("automark"));
    }
    CExternals::Shutdown();
}
