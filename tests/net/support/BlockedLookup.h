#pragma once

// A name server that does not answer, for one name: a look-up of kBlockedHost waits in getaddrinfo until
// ReleaseBlockedLookups (at most a minute) and then fails; every other name goes to the system's resolver.
// Linked into a test program, its getaddrinfo stands in for the C library's.
inline constexpr char kBlockedHost[] = "blocked.lookup.invalid";

// How many look-ups of kBlockedHost wait now.
int BlockedLookups();
// Lets the waiting look-ups, and every later one, fail at once.
void ReleaseBlockedLookups();
// Later look-ups wait again.
void BlockLookupsAgain();
