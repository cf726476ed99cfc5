#pragma once

#include "ui/PostRegistry.h"

#include <QMainWindow>

class CMainFrame;

// The main frame's top-level window. It hands its events to the frame: closing, program messages and
// minimising. It keeps the crash capture told where it is, so a crash window opens over it on whichever
// screen it stands. Its destruction ends the message loop with code 1.
class CMainFrameWindow : public QMainWindow {
public:
    CMainFrameWindow(CPostRegistry& registry, CMainFrame& frame);
    ~CMainFrameWindow() override;

    // Where the engine and the network post their messages for the frame.
    PostTarget Target() const { return m_registration.Target(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void TellCrashCapture();

    CMainFrame& m_frame;
    CPostRegistry::Registration m_registration;
};
