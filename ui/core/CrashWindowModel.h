#pragma once

#include "platform/CrashRecord.h"
#include "platform/ResultCodes.h"

#include <string>

// What the crash window shows, decided without widgets.
namespace crashwindow {

inline constexpr int kWidth = 500;
inline constexpr int kHeightFatal = 170;
inline constexpr int kHeightRecoverable = 220;
inline constexpr int kHeightWithDecoder = 250;
inline constexpr int kTimerMs = 30000;

int WindowHeight(const CrashRecord& record);

// The status line for `status`; empty when none is shown (success, or a status that is not negative and
// not "sending").
std::string StatusText(HResult status);

// "Decoder: ..." (at most 499 characters), or empty when the line is not shown.
std::u16string DecoderLine(const CrashRecord& record);
// "Crashed on file: '...', this file will be added to skip list." (path cut to 399 characters), or empty:
// shown only when the crashed thread is a worker that really adds the file to the skip list.
std::u16string SkipListLine(const CrashRecord& record);

// The second button: "Continue" for a recoverable crash, "Close" otherwise.
const char* SecondButtonText(const CrashRecord& record);

} // namespace crashwindow
