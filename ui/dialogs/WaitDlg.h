#pragma once

#include "ui/PostRegistry.h"

#include <QDialog>

class IStateJob;
class QLabel;

// Covers a save or load of the working state: shows the job's text and ends with 1 when the job says it
// is done (WM_JOBDONE), or with 2 when the user cancels, which asks the job to cancel (a save keeps the
// state and only stops waiting for hung decoders; a load stops at its next record). Interface thread only.
class CWaitDlg : public QDialog {
public:
    static constexpr int kDone = 1;
    static constexpr int kCancelled = 2;

    CWaitDlg(IStateJob& job, CPostRegistry& registry, QWidget* parent);
    ~CWaitDlg() override;

    // Shows the dialog modally until the job is done or cancelled; at once 1 when it is done already.
    int Run();

protected:
    void customEvent(QEvent* event) override;
    void reject() override;

private:
    IStateJob& m_job;
    CPostRegistry::Registration m_registration;
    QLabel* m_text = nullptr;
};
