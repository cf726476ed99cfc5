/*
 * Decides the crash window's height, status text, information lines and second button label from a
 * crash record and a result code, without touching widgets. Each function is independent and reads
 * only its arguments.
 */
#include "ui/core/CrashWindowModel.h"

#include "app/Strings.h"
#include "app/crash/CrashReporter.h"
#include "platform/Text.h"

namespace crashwindow {

int WindowHeight(const CrashRecord& record) {
    if (!record.recoverable) {
        return kHeightFatal;
    }
    // A recoverable crash gets the taller height only when a decoder name is present, to fit the
    // decoder line.
    return IsBlankString(record.context.decoder) ? kHeightRecoverable : kHeightWithDecoder;
}

std::string StatusText(HResult status) {
    switch (status) {
    case E_CRASH_NO_DUMP_WRITER:
        return "Couldn't load dbghelp.dll";
    case E_CRASH_DUMP_FILE:
        return "Can't create dump file";
    case E_CRASH_CONNECT:
        return "Can't connect to server";
    case E_CRASH_DUMP_SIZE:
        return "Dump files too big";
    case E_CRASH_SERVER:
        return "Internal server error";
    case S_CRASH_SENDING:
        return "Sending...";
    default:
        // Negative codes without their own text get the generic dump message; other non-negative
        // codes show nothing.
        return status < 0 ? "Can't generate dump file" : "";
    }
}

std::u16string DecoderLine(const CrashRecord& record) {
    const int32_t state = record.context.state;
    if (!record.recoverable || (state != CrashContext::kFile && state != CrashContext::kDecoderOnly) ||
        IsBlankString(record.context.decoder)) {
        return {};
    }
    std::u16string line = u"Decoder: ";
    line += record.context.decoder;
    // The cut counts the "Decoder: " prefix, so the whole line stays within 499 characters.
    if (line.size() > 499) {
        line.resize(499);
    }
    return line;
}

std::u16string SkipListLine(const CrashRecord& record) {
    if (!record.recoverable || record.context.state != CrashContext::kFile ||
        IsBlankString(record.context.path) || (record.flags & crashrec::kFlagAddsToSkipList) == 0) {
        return {};
    }
    std::u16string path = record.context.path;
    // Only the path is cut, so the finished line is longer than 399 characters.
    if (path.size() > 399) {
        path.resize(399);
    }
    return u"Crashed on file: '" + path + u"', this file will be added to skip list.";
}

const char* SecondButtonText(const CrashRecord& record) {
    return record.recoverable ? "Continue" : "Close";
}

} // namespace crashwindow
