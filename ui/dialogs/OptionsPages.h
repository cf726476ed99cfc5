#pragma once

#include "ui/dialogs/MethodRows.h"

#include <QWidget>
#include <array>
#include <functional>

class CGeneralPageModel;
class CMiscPageModel;
class CNetworkPageModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The General page: methods with their sensitivity sliders, the update check and clearing the cache.
// Its controls write into the page model as they change; the sheet applies the model on OK.
class CGeneralPage final : public QWidget {
    Q_OBJECT
public:
    CGeneralPage(CGeneralPageModel& model, std::function<void()> clearCache);
    // Fills the controls from the model, which has just read its settings.
    void Load();

private:
    void Refresh();

    CGeneralPageModel& m_model;
    std::function<void()> m_clearCache;
    QCheckBox* m_checkUpdate = nullptr;
    std::array<MethodRow, 4> m_rows{};
    QLabel* m_example = nullptr;
};

// The Network page: the proxy, the listening port and logging in at start.
class CNetworkPage final : public QWidget {
    Q_OBJECT
public:
    explicit CNetworkPage(CNetworkPageModel& model);
    void Load();

private:
    void Refresh();

    CNetworkPageModel& m_model;
    QCheckBox* m_useProxy = nullptr;
    QLineEdit* m_proxyHost = nullptr;
    QLineEdit* m_proxyPort = nullptr;
    QLabel* m_proxyPortWarning = nullptr;
    QCheckBox* m_openPort = nullptr;
    QLineEdit* m_listenPort = nullptr;
    QLabel* m_listenPortWarning = nullptr;
    QCheckBox* m_autoLogin = nullptr;
};

// The Miscellaneous page: the folder for moves, confirming deletes and the tray.
class CMiscPage final : public QWidget {
    Q_OBJECT
public:
    explicit CMiscPage(CMiscPageModel& model);
    void Load();

private:
    void Refresh();

    CMiscPageModel& m_model;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_confirmDelete = nullptr;
    QCheckBox* m_useMoveFolder = nullptr;
    QCheckBox* m_minimizeToTray = nullptr;
};
