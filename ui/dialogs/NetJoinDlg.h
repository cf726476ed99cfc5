#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks the user to take part in the peer network, with the connection settings, before the first
// registration. OK (only after consent) writes "NetOpenTcpPort", "NetUseProxy", "NetProxy" and
// "NetProxyPort"; Cancel writes nothing. Interface thread only.
class CNetJoinDlg : public QDialog {
public:
    explicit CNetJoinDlg(QWidget* parent);
    int Run();
    void accept() override;

private:
    void ApplyEnables();

    QCheckBox* m_participate = nullptr;
    QCheckBox* m_openPort = nullptr;
    QCheckBox* m_useProxy = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_portLabel = nullptr;
    QPushButton* m_ok = nullptr;
};
