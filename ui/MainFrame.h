#pragma once

#include "platform/ResultCodes.h"

#include <QPointer>
#include <QRect>

class CMainFrameWindow;
class CPostRegistry;
class QMainWindow;

// The program's main frame. The object lives for the whole of Run; its window from Create until the
// user closes it. Interface thread only.
class CMainFrame {
public:
    explicit CMainFrame(CPostRegistry& registry);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Makes the language of "Language" current ("English" when it is empty or cannot be made current),
    // then reads the saved placement: the normal rectangle from "WindowLeft", "WindowTop",
    // "WindowRight", "WindowBottom" and the show command from "WindowMaximized". E_FAIL, with the
    // language set all the same, when the rectangle is empty or does not meet the available area of
    // the screen it lies on (or lies on none).
    HResult LoadWindowSettings(QRect& rect, int& showCommand);

    // Creates the window at `rect`, or at the default placement when null. False when the creation
    // handler refuses the window; there is no window then.
    bool Create(const QRect* rect);
    void Show(int showCommand);

    // The window, or null before Create and after it was destroyed.
    QMainWindow* Window() const;

private:
    // The window's creation handler: 0 to keep the window, negative to refuse it.
    int OnCreate();

    CPostRegistry& m_registry;
    QPointer<CMainFrameWindow> m_window;
};
