#pragma once

#include "app/crash/CrashReporter.h"

#include <ucontext.h>

// Hands `reporter` a record that names the calling thread of this very process as the crashed one, with
// `context` (filled by getcontext) as its signal context, through a pipe as the reporter reads it.
// `contextAddress` replaces the context's address when given. Returns the reporter's ReadRecord result.
int ReadSelfCrashRecord(CCrashReporter& reporter, ucontext_t& context, bool recoverable,
                        const CrashContext* crash, uint32_t flags, uintptr_t contextAddress = 0);
