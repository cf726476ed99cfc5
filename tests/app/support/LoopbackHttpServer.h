#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A one-thread HTTP server on 127.0.0.1 for upload tests: answers every request with the status set at the
// time and keeps what it received.
class LoopbackHttpServer {
public:
    struct Request {
        std::string head; // request line and headers
        std::string body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string BaseAddress() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    void SetStatus(int status) { m_status = status; }
    // The body of every later answer ("ok" until set).
    void SetBody(std::string body) {
        std::lock_guard lock(m_lock);
        m_body = std::move(body);
    }
    std::vector<Request> Requests();

private:
    void Serve();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_status{200};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Request> m_requests;
    std::string m_body = "ok";
    std::thread m_thread;
};
