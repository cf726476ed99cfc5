#pragma once

#include "platform/Files.h"

#include <chrono>
#include <functional>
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
    // Claim, and when the profile is held, asks the owner to show its window. An owner that says it did
    // keeps the profile (HeldElsewhere). One that does not answer is closing (or still opening its
    // window): it is asked again and its lock tried again until `patience` has passed, so a copy started
    // while the owner closes runs once the owner has ended. HeldElsewhere when the patience ran out.
    ProfileClaim ClaimOrShowOwner(const std::string& folder, std::chrono::milliseconds patience);

private:
    UniqueFd m_fd;
};

// Where the owner of `folder` listens for requests from later copies.
std::string ProfileSocketPath(const std::string& folder);

// How long a later copy waits for an owner that is closing: a close takes a few seconds at most.
inline constexpr std::chrono::milliseconds kClosingOwnerPatience{8000};

// The line a later copy sends to the owner: show the window in front; and the owner's answer when it did.
inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kShownAnswer[] = "shown\n";

// The owner's listening socket at ProfileSocketPath (a stale one, left by a killed owner, is replaced);
// invalid when it cannot be made. Non-blocking: poll it for readability, then call AnswerShowRequests.
UniqueFd ListenForShowRequests(const std::string& folder);
// Accepts the connections waiting on `listener`; for each that asks to show the window, runs `show` and
// answers kShownAnswer when it returns true. An owner that is closing returns false: the asking copy then
// waits for its end.
void AnswerShowRequests(int listener, const std::function<bool()>& show);

// Sends kShowRequest to the owner of `folder` and waits up to `wait` for its answer. True when the owner
// answered that it showed its window; false when nobody listens there, the owner did not answer, or the
// path is too long for a socket address.
bool AskProfileOwnerToShow(const std::string& folder, std::chrono::milliseconds wait);

} // namespace kes
