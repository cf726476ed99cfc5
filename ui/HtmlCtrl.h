#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/PageExternal.h"

#include <QTextBrowser>
#include <functional>

// Shows one of the program's own pages (resources under ":/pages/"). It never fetches anything: only the
// program's resources load, and a link reaches the page's `external` object through DispatchExternal,
// never the browser itself. No context menu. Interface thread only.
class CHtmlCtrl : public QTextBrowser {
public:
    explicit CHtmlCtrl(QWidget* parent);

    // Shows the page; E_POINTER for no name and E_FAIL for a page the program does not carry, each logged.
    HResult Navigate(const QString& pageName);
    // Receives onok and oncancel; go is handled here.
    void SetOnCommand(std::function<void(PageAction)> onCommand) { m_onCommand = std::move(onCommand); }
    // Handles a link as the page's `external` object does; what it did.
    PageAction OnLink(const QString& link);
    // Where opened addresses go; the desktop by default. For tests.
    void SetOpener(std::function<void(const QString&)> opener) { m_opener = std::move(opener); }
    // Values for the "{{name}}" fields of the pages shown from now on.
    void SetPageFields(std::vector<PageField> fields) { m_fields = std::move(fields); }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::function<void(PageAction)> m_onCommand;
    std::function<void(const QString&)> m_opener;
    std::vector<PageField> m_fields;
};
