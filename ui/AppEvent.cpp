/*
 * Maps each program message onto a Qt user event type by its offset from WM_APP, so WM_APP + n
 * travels as QEvent::User + n, and MessageOf turns such an event back into its message.
 */
#include "ui/AppEvent.h"

#include "platform/AppMessages.h"

static_assert(QEvent::User + AppEvent::kMessageSpan <= QEvent::MaxUser);

AppEvent::AppEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(TypeOf(message)), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

bool AppEvent::IsAppMessage(uint32_t message) {
    // The lower check comes first so the unsigned subtraction cannot wrap; WM_APP + 0x4000 already
    // falls outside.
    return message >= WM_APP && message - WM_APP < kMessageSpan;
}

QEvent::Type AppEvent::TypeOf(uint32_t message) {
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message - WM_APP));
}

uint32_t AppEvent::MessageOf(const QEvent& event) {
    const int offset = static_cast<int>(event.type()) - QEvent::User;
    if (offset < 0 || static_cast<uint32_t>(offset) >= kMessageSpan) {
        return 0;
    }
    // Every event whose type lies in the span is taken to be an AppEvent.
    return static_cast<const AppEvent&>(event).Message();
}
