#pragma once

#include "platform/ResultCodes.h"

// Outcomes of parsing an HTTP head; the connection handlers act on them.
inline constexpr HResult E_HTTP_MALFORMED = static_cast<HResult>(0x80040001u);
inline constexpr HResult E_HTTP_AGENT = static_cast<HResult>(0x80040002u);  // not one of this network's
inline constexpr HResult E_HTTP_STATUS = static_cast<HResult>(0x80040003u); // bad status line or code
inline constexpr HResult E_HTTP_HEAD_INCOMPLETE = static_cast<HResult>(0x80040004u);
inline constexpr HResult E_HTTP_BODY_INCOMPLETE = static_cast<HResult>(0x80040005u);
inline constexpr HResult E_HTTP_VERSION_REFUSED = static_cast<HResult>(0x80040006u); // status 406
