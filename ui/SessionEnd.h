#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// The end of the desktop session on Linux: SIGTERM, SIGINT and SIGHUP. The handler only writes the
// signal's number to a pipe; the interface thread reads it through a socket notifier and calls
// `onEnd`, which closes the program exactly as closing its main window does. One instance at a time;
// the previous handlers come back when it is destroyed. Interface thread only.
class CSessionEnd : public QObject {
public:
    explicit CSessionEnd(std::function<void()> onEnd);
    ~CSessionEnd() override;
    CSessionEnd(const CSessionEnd&) = delete;
    CSessionEnd& operator=(const CSessionEnd&) = delete;

    // False when the pipe or a handler could not be set up (logged); signals then end the process as
    // the system does.
    bool IsInstalled() const { return m_installed; }

private:
    void OnReadable();

    std::function<void()> m_onEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};
