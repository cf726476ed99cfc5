#pragma once

#include <QDialog>

// The program's name, version, build and build date, with links to the web site, the forum and the
// support address. Interface thread only.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};
