/*
 * Keeps one owner per data folder with a non-blocking flock on instance.lock, which CProfileLock
 * holds in m_fd for the object's lifetime. A later copy calls ClaimOrShowOwner, which alternates
 * Claim and AskProfileOwnerToShow until its deadline. The owner makes a listener with
 * ListenForShowRequests and drains it with AnswerShowRequests. The exchange is one kShowRequest
 * line answered by kShownAnswer, sent only when show returns true.
 */
#include "platform/ProfileLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kes {

namespace {

// For example, both "/d" and "/d/" give "/d/instance.lock".
std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path must leave a byte for its terminating NUL, so a path as long as sun_path is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Bounds each receive and send on `fd`.
void SetTimeouts(int fd, std::chrono::milliseconds wait) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    // For example, 1500 ms becomes 1500000 µs, which is {1, 500000}.
    timeval limit = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

ProfileClaim CProfileLock::Claim(const std::string& folder) {
    const std::string path = InFolder(folder, "instance.lock");
    // Opened without O_CREAT first: a copy that only finds the owner must not create anything.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    // The creating open runs only for ENOENT; any other error gives Failed.
    if (!fd.IsValid() && errno == ENOENT) {
        fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
    if (!fd.IsValid()) {
        return ProfileClaim::Failed;
    }
    // LOCK_NB means this never waits; EWOULDBLOCK means another open of the file holds the lock.
    if (RetryOnInterrupt([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK ? ProfileClaim::HeldElsewhere : ProfileClaim::Failed;
    }
    m_fd = std::move(fd);
    return ProfileClaim::Owner;
}

ProfileClaim CProfileLock::ClaimOrShowOwner(const std::string& folder, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const ProfileClaim claim = Claim(folder);
        if (claim != ProfileClaim::HeldElsewhere) {
            return claim;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0) ||
            AskProfileOwnerToShow(folder, std::min(left, std::chrono::milliseconds(1000)))) {
            // Both a reply of shown and an expired deadline end here.
            return ProfileClaim::HeldElsewhere;
        }
        // The owner is closing (its lock goes with its end) or has not opened its ear yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string ProfileSocketPath(const std::string& folder) {
    return InFolder(folder, "instance.sock");
}

UniqueFd ListenForShowRequests(const std::string& folder) {
    const std::string path = ProfileSocketPath(folder);
    sockaddr_un address;
    if (!SocketAddress(path, address)) {
        return UniqueFd();
    }
    // The non-blocking listener lets accept4 fail with EAGAIN once the queue is empty, which ends
    // AnswerShowRequests.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid()) {
        return fd;
    }
    // Only the lock's owner gets here, so a socket file found now was left by a copy that died.
    ::unlink(path.c_str());
    // The backlog of 4 limits how many asking copies can wait unaccepted.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), 4) != 0) {
        return UniqueFd();
    }
    return fd;
}

void AnswerShowRequests(int listener, const std::function<bool()>& show) {
    for (;;) {
        // Each client is closed at the end of its turn of the loop. On Linux, accept4 without
        // SOCK_NONBLOCK gives a blocking socket, which the timeouts then bound.
        const UniqueFd client(
            RetryOnInterrupt([&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }));
        if (!client.IsValid()) {
            return;
        }
        // The asking copy writes its line and waits for the answer; a short wait keeps a silent client
        // from holding the interface thread.
        SetTimeouts(client.Get(), std::chrono::milliseconds(1000));
        // The buffer has room for the NUL that memcmp never reads; exactly 5 bytes are read. If
        // the client closes early, ReadAll returns EIO; if it stays silent, the timeout gives an
        // error.
        char line[sizeof kShowRequest] = {};
        const size_t length = sizeof kShowRequest - 1;
        // When show returns false no answer is sent; closing the client makes the asker's ReadAll
        // fail, so it reports false.
        if (ReadAll(client.Get(), line, length) == 0 && std::memcmp(line, kShowRequest, length) == 0 &&
            show()) {
            ::send(client.Get(), kShownAnswer, sizeof kShownAnswer - 1, MSG_NOSIGNAL);
        }
    }
}

bool AskProfileOwnerToShow(const std::string& folder, std::chrono::milliseconds wait) {
    sockaddr_un address;
    if (!SocketAddress(ProfileSocketPath(folder), address)) {
        return false;
    }
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // connect fails when the socket file is missing or nobody is listening on it.
    if (!fd.IsValid() || RetryOnInterrupt([&] {
                             return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address),
                                              sizeof address);
                         }) != 0) {
        return false;
    }
    SetTimeouts(fd.Get(), wait);
    const size_t length = sizeof kShowRequest - 1;
    // A send that moves fewer bytes than requested counts as no answer.
    if (::send(fd.Get(), kShowRequest, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
        return false;
    }
    char answer[sizeof kShownAnswer] = {};
    const size_t answerLength = sizeof kShownAnswer - 1;
    return ReadAll(fd.Get(), answer, answerLength) == 0 &&
           std::memcmp(answer, kShownAnswer, answerLength) == 0;
}

} // namespace kes
