#pragma once

#include "app/BuildVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The outcome of one update check, carried as the wParam of WM_UPDATECHECKED.
enum class UpdateCheckResult : int32_t {
    Error = 0,        // an error status or an answer of the wrong form
    Present = 1,      // a newer version is available
    NoConnection = 2, // the server could not be reached or nothing could be read
    UpToDate = 3,
};

// Only this much of the server's answer is looked at; the rest is ignored.
inline constexpr size_t kUpdateAnswerLimit = 1014;

// Judges the body of a 200 answer: "Kestrovane:" (exactly), up to four dot-separated numbers, then ":OK".
// The numbers are read as atoi does and kept as 16-bit values; missing ones are 0. Error when the form is
// wrong, else Present when the server's version is above `own` (major first), UpToDate otherwise.
UpdateCheckResult JudgeUpdateAnswer(std::string_view answer, const BuildVersion& own);

// The status line's translation key for a result: UPDATE_PRESENT, UPDATE_CONNECTION, UPDATE_NO, or
// UPDATE_ERROR for every other value.
const char16_t* UpdateResultKey(int32_t result);

// A check that reached the server and understood it: "LastUpdate" is set after these.
inline bool UpdateResultCountsAsChecked(int32_t result) {
    return result == static_cast<int32_t>(UpdateCheckResult::Present) ||
           result == static_cast<int32_t>(UpdateCheckResult::UpToDate);
}

// "Version 1.5.2", and with a revision " build 970 (date)"; `translate` gives a key's text and
// `buildDate` is the build date as the user writes short dates.
std::u16string AboutVersionLine(const BuildVersion& version, const char16_t* (*translate)(const char16_t*),
                                std::u16string_view buildDate);
