#pragma once

#include <cstdint>

// Result codes: 0 success, negative failure. The values are the ones stored files, peers and the log
// know, so they keep the HRESULT bit patterns.
using HResult = int32_t;

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult E_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);
inline constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult E_UNEXPECTED = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult E_ACCESSDENIED = static_cast<HResult>(0x80070005u);
inline constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);

// The program's own codes start at 0x80040001.
inline constexpr HResult E_KES_FIRST = static_cast<HResult>(0x80040001u);
// A job saw the worker pool's stop event.
inline constexpr HResult E_KES_STOPPED = static_cast<HResult>(0x8004000Au);

constexpr bool Succeeded(HResult hr) {
    return hr >= 0;
}
constexpr bool Failed(HResult hr) {
    return hr < 0;
}
