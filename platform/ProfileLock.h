#pragma once

#include "platform/Files.h"

#include <string>

// One running copy of the program per data folder. The lock is an flock on "instance.lock" in the
// folder, so the kernel drops it when the owner dies: a killed copy never leaves a stale lock behind. The
// owner listens on "instance.sock" beside it; a later copy asks it there to show its window.
namespace kes {

enum class ProfileClaim { Owner, HeldElsewhere, Failed };

class CProfileLock {
public:
    CProfileLock() = default;
    CProfileLock(const CProfileLock&) = delete;
    CProfileLock& operator=(const CProfileLock&) = delete;

    // Takes the lock of `folder` (the data folder, with or without a closing '/'). HeldElsewhere writes
    // nothing; Failed (the lock file cannot be opened) lets the caller go on without the lock.
    ProfileClaim Claim(const std::string& folder);

private:
    UniqueFd m_fd;
};

// Where the owner of `folder` listens for requests from later copies.
std::string ProfileSocketPath(const std::string& folder);

// The line a later copy sends to the owner: show the window in front.
inline constexpr char kShowRequest[] = "show\n";

// The owner's listening socket at ProfileSocketPath (a stale one, left by a killed owner, is replaced);
// invalid when it cannot be made. Non-blocking: poll it for readability, then call TakeShowRequest.
UniqueFd ListenForShowRequests(const std::string& folder);
// Accepts the connections waiting on `listener`; true when one of them asked to show the window.
bool TakeShowRequest(int listener);

// Sends kShowRequest to the owner of `folder`. False when nobody listens there or the path is too long
// for a socket address.
bool AskProfileOwnerToShow(const std::string& folder);

} // namespace kes
