#pragma once

#include "app/crash/CrashReporter.h"

#include <ucontext.h>

// A crash record that names the calling thread of this very process as the crashed one, so the reporter,
// its dump and its window can be shown and tested without crashing anything. Not part of the program:
// only the tests and the picture renderer link it.

// Hands `reporter` such a record, with `context` (filled by getcontext) as its signal context, through a
// pipe as the reporter reads it. `contextAddress` replaces the context's address when given. Returns the
// reporter's ReadRecord result, or -1 when no pipe can be made.
int ReadSelfCrashRecord(CCrashReporter& reporter, ucontext_t& context, bool recoverable,
                        const CrashContext* crash, uint32_t flags, uintptr_t contextAddress = 0);
