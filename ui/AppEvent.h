#pragma once

#include <QEvent>
#include <cstdint>

// A program message (WM_APP + n) as a Qt event of type QEvent::User + n, delivered to customEvent().
// A sent message's handler answers through SetResult.
class AppEvent : public QEvent {
public:
    // The program's messages span WM_APP to WM_APP + kMessageSpan - 1.
    static constexpr uint32_t kMessageSpan = 0x4000;

    AppEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);

    static bool IsAppMessage(uint32_t message);
    static QEvent::Type TypeOf(uint32_t message);
    // The event's program message, or 0 when it is not an AppEvent.
    static uint32_t MessageOf(const QEvent& event);

    uint32_t Message() const { return m_message; }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }

    intptr_t Result() const { return m_result; }
    void SetResult(intptr_t result) { m_result = result; }

private:
    uint32_t m_message;
    uintptr_t m_wParam;
    intptr_t m_lParam;
    intptr_t m_result = 0;
};
