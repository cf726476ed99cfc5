#pragma once

#include <QDialog>

class CHtmlCtrl;
class QCheckBox;

// The welcome page with a box that keeps it from opening at start-up ("ShowWelcome" 1). Ending it in
// any way (OK, Cancel, or the page's onok and oncancel) stores the box. Interface thread only.
class CWelcomeDlg : public QDialog {
public:
    explicit CWelcomeDlg(QWidget* parent);
    CHtmlCtrl* Page() const { return m_page; }
    int Run();
    void done(int result) override;

private:
    CHtmlCtrl* m_page = nullptr;
    QCheckBox* m_showNextTime = nullptr;
};
