#pragma once

#include "platform/CrashRecord.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <vector>

// Builds a minidump of the crashed process named by a crash record: system information, the exception
// (signal, si_code, fault address) with the crashing thread's registers from its signal context, every
// thread with its registers and the top of its stack, and the modules mapped from files. The process is
// read through ptrace and process_vm_readv; the other threads are stopped only while they are read. The
// result stays within minidump::kMaxDumpSize bytes. Returns S_OK or E_FAIL (the crashed process cannot be
// read).
HResult BuildMinidump(const CrashRecord& record, uint32_t timeStamp, std::vector<uint8_t>& dump);
