#pragma once

#include "ui/PostRegistry.h"

#include <QMainWindow>

// The main frame's top-level window. Its destruction ends the message loop with code 1.
class CMainFrameWindow : public QMainWindow {
public:
    explicit CMainFrameWindow(CPostRegistry& registry);
    ~CMainFrameWindow() override;

    // Where the engine and the network post their messages for the frame.
    PostTarget Target() const { return m_registration.Target(); }

private:
    CPostRegistry::Registration m_registration;
};
