#pragma once

#include <cstdint>

// Numbers of the program's own messages between subsystems. The interface side turns each into an
// AppEvent of type QEvent::User + (message - WM_APP).
inline constexpr uint32_t WM_APP = 0x8000;

// New records wait in a view's queue.
inline constexpr uint32_t WM_NEWRESULTS = WM_APP + 1;
// Clear a view's list.
inline constexpr uint32_t WM_CLEARRESULTS = WM_APP + 2;
// Update check result: 1 update present, 3 up to date, 0 error, 2 no connection.
inline constexpr uint32_t WM_UPDATECHECKED = WM_APP + 3;
// Refresh status bar, tab titles and command states.
inline constexpr uint32_t WM_UPDATESTATUS = WM_APP + 4;
// The worker pool's busy state changed.
inline constexpr uint32_t WM_WORKERSTATE = WM_APP + 5;
// The language changed: retranslate and redraw.
inline constexpr uint32_t WM_LANGUAGECHANGED = WM_APP + 6;
// Delete a file (1) or ignore a pair (2); wParam points to the action record.
inline constexpr uint32_t WM_EDITORACTION = WM_APP + 7;
// Network state or answers changed (wParam 1 = new answers).
inline constexpr uint32_t WM_NETSTATE = WM_APP + 8;
// Saving or loading the working state finished.
inline constexpr uint32_t WM_JOBDONE = WM_APP + 9;
// Result of a network request: wParam request id, lParam request result.
inline constexpr uint32_t WM_NETREQUESTRESULT = WM_APP + 10;
// Tray icon mouse message.
inline constexpr uint32_t WM_TRAYNOTIFY = WM_APP + 11;
// The servers refused this program's protocol version: warn the user that a newer version is needed.
inline constexpr uint32_t WM_NETPROTOCOL = WM_APP + 12;
// Open the spectrum window; wParam points to the path, valid only while the message is sent.
inline constexpr uint32_t WM_SHOWSPECTRUM = WM_APP + 13;
// A save of the user's data started failing (the engine's save problems say which and why).
inline constexpr uint32_t WM_SAVEFAILED = WM_APP + 14;
// Searches that "Find in network" asked for could not be made: the frame tells the user why.
inline constexpr uint32_t WM_NETSEARCHMISSED = WM_APP + 15;
