#pragma once

#include "ui/PostRegistry.h"
#include "ui/core/UpdateCheck.h"

#include <QDialog>
#include <memory>
#include <optional>

class QLabel;

// Asks the update server whether a newer version exists and shows the answer; with a preset result (the
// automatic check's) it shows that without asking again. A result that reached the server sets
// "LastUpdate". Interface thread only.
class CUpdateDlg : public QDialog {
public:
    CUpdateDlg(CPostRegistry& registry, std::optional<int32_t> preset, QWidget* parent);
    ~CUpdateDlg() override;

    // Starts the check (or posts the preset) and shows the dialog modally; always 1.
    int Run();
    // Shows a result as WM_UPDATECHECKED brings it.
    void OnResult(int32_t result);

protected:
    void customEvent(QEvent* event) override;

private:
    void Begin();

    CPostRegistry& m_registry;
    CPostRegistry::Registration m_registration;
    std::optional<int32_t> m_preset;
    std::unique_ptr<IUpdateCheck> m_check;
    QLabel* m_status = nullptr;
    QLabel* m_link = nullptr;
};
