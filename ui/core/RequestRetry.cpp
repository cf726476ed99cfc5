/*
 * Holds at most one pending request and its id, kept across transient failures and cleared by any
 * other result or by the timer.
 */
#include "ui/core/RequestRetry.h"

void CRequestRetry::Set(PendingRequest request, uint32_t id) {
    m_pending = request;
    m_id = id;
}

bool CRequestRetry::OnResult(uint32_t id, int32_t result, bool allServersFailed) {
    if (m_pending == PendingRequest::None || id != m_id) {
        return false;
    }
    // Codes 2 and 4 are retried; 1, 3 and 5 end the request.
    const bool transient = result == 2 || result == 4;
    if (transient && !allServersFailed) {
        return true;
    }
    Clear();
    return false;
}

PendingRequest CRequestRetry::OnTimer() {
    const PendingRequest request = m_pending;
    Clear();
    return request;
}
