/*
 * Binds a listening socket on the loopback address with a port the kernel picks, then serves it
 * from one background thread started in the constructor. That thread accepts one connection at a
 * time. It reads until the headers and the Content-Length bytes of body have arrived, records the
 * head and body, answers over HTTP/1.0 with the current status and body, and closes the
 * connection. The request list and answer body are shared with test threads under m_lock, while
 * status and the stop flag are atomics. The destructor sets the stop flag, which the loop sees
 * within one 50 ms poll, and then joins the thread.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

// The zeroed address leaves the port at 0, so the kernel chooses one, and getsockname reads it
// back. If bind, listen or getsockname fails, m_port stays 0, but the serving thread still starts.
LoopbackHttpServer::LoopbackHttpServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(m_listener, 4) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() {
    std::lock_guard lock(m_lock);
    return m_requests;
}

void LoopbackHttpServer::Serve() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // The 50 ms timeout bounds how long the destructor's join waits for the loop to see
        // m_stop.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::string data;
        char buffer[16384];
        size_t headEnd = std::string::npos;
        size_t contentLength = 0;
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<size_t>(n));
            // The head is parsed once, when "\r\n\r\n" first appears. For example, with
            // "Content-Length: 5" the read stops once data.size() >= headEnd + 4 + 5.
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = data.substr(0, headEnd);
                // Each header follows a "\r\n", so the request line is never matched. The name
                // matches case-insensitively, and a later Content-Length overrides an earlier one.
                for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
                    at += 2;
                    if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) {
                        contentLength = std::strtoul(head.c_str() + at + 15, nullptr, 10);
                    }
                }
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength) {
                break;
            }
        }
        std::string body;
        {
            std::lock_guard lock(m_lock);
            if (headEnd != std::string::npos) {
                // A connection that closes before the blank line ending the headers still gets an
                // answer but is not recorded. The body is everything after the blank line, so it
                // can exceed Content-Length if more bytes arrived.
                m_requests.push_back({data.substr(0, headEnd), data.substr(headEnd + 4)});
            }
            body = m_body;
        }
        const int status = m_status;
        const std::string answer =
            "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body;
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}
