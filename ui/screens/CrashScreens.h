#pragma once

#include <QString>
#include <functional>

class QWidget;

// Pictures of the crash window in the states a user meets: a recoverable crash in a decoder, ready to send;
// the same after the server refused the report; a crash the program cannot go on from, with its dump
// written and with none.
void RenderCrashWindows(const std::function<void(QWidget&, const QString&)>& save);
