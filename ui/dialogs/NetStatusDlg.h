#pragma once

#include "ui/core/NetStanding.h"

#include <QDialog>

// The peer network's state, the user id and whether the listening port is reachable. Interface thread only.
class CNetStatusDlg : public QDialog {
public:
    CNetStatusDlg(const NetStanding& standing, QWidget* parent);
    int Run();
};
