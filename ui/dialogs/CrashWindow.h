#pragma once

#include "app/crash/CrashReporter.h"
#include "platform/Thread.h"

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

class QPushButton;

// The crash reporter's window: tells the user that the program crashed and offers to send the dump. Lives
// on the reporter's main thread; the upload runs on a thread of its own and reports back through a queued
// call, so only this thread changes the status and the buttons.
class CCrashWindow : public QWidget {
    Q_OBJECT

public:
    // `serverBase` is the upload server's base address; its host is shown as the support site link.
    CCrashWindow(CCrashReporter& reporter, std::string serverBase, QWidget* parent = nullptr);
    ~CCrashWindow() override;

    HResult GetStatus() const { return m_reporter.GetStatus(); }
    QPushButton* GetSendButton() const { return m_send; }
    QPushButton* GetSecondButton() const { return m_second; }
    bool IsTimerRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void Closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnSend();
    void OnUploadResult(HResult result);
    void SetHovering(bool hovering);
    void CentreOnFrame();

    CCrashReporter& m_reporter;
    std::string m_serverBase;
    QFont m_normal;
    QFont m_bold;
    QFont m_boldUnderlined;
    QPixmap m_picture;
    QRect m_linkRect;
    bool m_hovering = false;
    QPushButton* m_send = nullptr;
    QPushButton* m_second = nullptr;
    QTimer m_timer;
    std::atomic<bool> m_cancelUpload{false};
    bool m_uploading = false;
    kes::CThread m_upload;
};

// Shows the crash window for `reporter` and returns when it has closed (creating the application object
// when there is none). Matches CrashWindowRunner: start-up passes it to RunCrashReporter in GUI builds.
bool RunCrashWindow(CCrashReporter& reporter);
