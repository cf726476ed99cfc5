/*
 * Checks kes::GetSystemProxy against a table of http_proxy and HTTP_PROXY settings, each case
 * installed through EnvVar and undone when its loop iteration ends. Every call starts from host
 * "kept" and port 3128, so a row expecting those values shows the call left its outputs alone.
 * After the table, the log must hold one failure entry per refused port. A second test checks only
 * that kes::EnableFirewall returns 1.
 */
#include "net/SystemProxy.h"
#include "platform/Text.h"
#include "tests/net/support/NetTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Sets or clears one environment variable for the test's duration.
class EnvVar {
public:
    // Captures any prior value before overwriting it, so the destructor can put it back; a null
    // value unsets the variable instead.
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::string m_old;
    // Tells an unset variable from one set to an empty string, so the destructor restores the
    // right state.
    bool m_had = false;
};

class SystemProxyTest : public NetTest {};

TEST_F(SystemProxyTest, ProxyFromTheEnvironment) {
    const struct {
        const char* lower;
        const char* upper;
        HResult result;
        std::u16string host;
        int32_t port;
    } cases[] = {
        {"proxy.lan:8080", nullptr, S_OK, u"proxy.lan", 8080},
        {"http://proxy.lan:8080/", nullptr, S_OK, u"proxy.lan", 8080},
        {"http://user:p@ss@proxy.lan:3129", nullptr, S_OK, u"proxy.lan", 3129},
        {"proxy.lan", nullptr, S_OK, u"proxy.lan", 3128}, // the caller's port stays
        {"http://proxy.lan/", nullptr, S_OK, u"proxy.lan", 3128},
        {"http=a:1;https=b:2", nullptr, S_OK, u"http=a:1;https=b", 2}, // split at the last colon
        {"proxy.lan:abc", nullptr, S_OK, u"proxy.lan", 0},
        {nullptr, "upper.lan:81", S_OK, u"upper.lan", 81},
        {"lower.lan:82", "upper.lan:81", S_OK, u"lower.lan", 82},
        {"", "upper.lan:81", S_OK, u"upper.lan", 81},
        {nullptr, nullptr, E_FAIL, u"kept", 3128},
        {"http://:8080", nullptr, E_FAIL, u"kept", 3128},
        {"proxy.lan:65535", nullptr, S_OK, u"proxy.lan", 65535},
        {"proxy.lan:70000", nullptr, E_INVALIDARG, u"kept", 3128},
        {"proxy.lan:-1", nullptr, E_INVALIDARG, u"kept", 3128},
        {"proxy.lan:99999999999", nullptr, E_INVALIDARG, u"kept", 3128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower != nullptr ? c.lower : "(none)");
        // Both variables are reset on every case; at the end of each iteration upper is destroyed
        // first, then lower.
        const EnvVar lower("http_proxy", c.lower);
        const EnvVar upper("HTTP_PROXY", c.upper);
        std::u16string host = u"kept";
        int32_t port = 3128;
        EXPECT_EQ(kes::GetSystemProxy(host, port), c.result);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    // Each refused port leaves one entry.
    const std::vector<std::string> entries = LogEntries();
    // Three rows expect E_INVALIDARG (ports 70000, -1 and 99999999999), hence the count of 3.
    EXPECT_EQ(3, std::count(entries.begin(), entries.end(), "GetSystemProxy:42 failed [-2147024809]"));
}

TEST_F(SystemProxyTest, FirewallIsLeftAlone) {
    EXPECT_EQ(kes::EnableFirewall(), 1);
}

} // namespace
