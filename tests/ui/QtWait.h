#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

// Polls `done` with a bound of a minute, letting posted messages through meanwhile.
template <class Done> bool WaitFor(Done&& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
