#include "platform/ProfileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace kes {

namespace {

std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

ProfileClaim CProfileLock::Claim(const std::string& folder) {
    const std::string path = InFolder(folder, "instance.lock");
    // Opened without O_CREAT first: a copy that only finds the owner must not create anything.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.IsValid() && errno == ENOENT) {
        fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
    if (!fd.IsValid()) {
        return ProfileClaim::Failed;
    }
    if (RetryOnInterrupt([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK ? ProfileClaim::HeldElsewhere : ProfileClaim::Failed;
    }
    m_fd = std::move(fd);
    return ProfileClaim::Owner;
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
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid()) {
        return fd;
    }
    // Only the lock's owner gets here, so a socket file found now was left by a copy that died.
    ::unlink(path.c_str());
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), 4) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool TakeShowRequest(int listener) {
    bool show = false;
    for (;;) {
        const UniqueFd client(
            RetryOnInterrupt([&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }));
        if (!client.IsValid()) {
            return show;
        }
        // The asking copy writes its line before it closes; a short wait keeps a silent client from
        // holding the interface thread.
        timeval limit = {1, 0};
        ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char line[sizeof kShowRequest] = {};
        const size_t length = sizeof kShowRequest - 1;
        show = show ||
               (ReadAll(client.Get(), line, length) == 0 && std::memcmp(line, kShowRequest, length) == 0);
    }
}

bool AskProfileOwnerToShow(const std::string& folder) {
    sockaddr_un address;
    if (!SocketAddress(ProfileSocketPath(folder), address)) {
        return false;
    }
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsValid() || RetryOnInterrupt([&] {
                             return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address),
                                              sizeof address);
                         }) != 0) {
        return false;
    }
    const size_t length = sizeof kShowRequest - 1;
    return ::send(fd.Get(), kShowRequest, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

} // namespace kes
