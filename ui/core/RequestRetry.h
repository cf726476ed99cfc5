#pragma once

#include <cstdint>

// The main frame's own network request (a registration or a login) and its resend after a failure.
// One resend per failure report, after kRetryDelayMs; given up once every bootstrap server has failed
// its allowance. Interface thread only.
enum class PendingRequest : int32_t { None = 0, Register = 1, Login = 2 };

class CRequestRetry {
public:
    static constexpr int kRetryDelayMs = 5000;

    // The request just sent (None when sending failed).
    void Set(PendingRequest request, uint32_t id);
    void Clear() { Set(PendingRequest::None, 0); }
    PendingRequest Pending() const { return m_pending; }

    // A request result arrived (result codes: 1 disconnected, 2 connection or transfer failure,
    // 3 answered, 4 HTTP or protocol error, 5 protocol refused). True when the retry timer should be
    // started. Results of other requests change nothing.
    bool OnResult(uint32_t id, int32_t result, bool allServersFailed);

    // The retry timer fired: the request to send again; nothing is pending until it has been sent.
    PendingRequest OnTimer();

private:
    PendingRequest m_pending = PendingRequest::None;
    uint32_t m_id = 0;
};
