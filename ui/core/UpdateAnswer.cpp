/*
 * Judges the update server's text answer and formats version lines. JudgeUpdateAnswer trims the
 * answer, checks the prefix, reads up to four numbers with ReadNumber, requires ":OK" after them,
 * and compares the server's version with the program's own field by field. UpdateResultKey maps a
 * posted result to a status key, and AboutVersionLine builds the About version line.
 */
#include "ui/core/UpdateAnswer.h"

#include "platform/Text.h"

#include <array>
#include <cstring>

namespace {

constexpr std::string_view kPrefix = "Kestrovane:";

// These are the six characters isspace accepts in the C locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading: leading blanks, a sign, digits up to the first other character; kept as 16 bits.
uint16_t ReadNumber(std::string_view text, size_t at) {
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    // Only one sign is taken; a second sign ends the number at once, giving 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Only the low 16 bits survive, so wrapping here keeps them right for any length of digits.
        value = value * 10u + static_cast<uint32_t>(text[at] - '0');
    }
    // A negative number wraps modulo 65536, so "-1" becomes 65535.
    return static_cast<uint16_t>(negative ? 0u - value : value);
}

} // namespace

UpdateCheckResult JudgeUpdateAnswer(std::string_view answer, const BuildVersion& own) {
    // The answer is cut to the limit first, so a zero byte past the limit does not matter.
    answer = answer.substr(0, kUpdateAnswerLimit);
    // The answer is read as text: it ends at its first zero byte.
    answer = answer.substr(0, answer.find('\0'));
    if (answer.substr(0, kPrefix.size()) != kPrefix) {
        return UpdateCheckResult::Error;
    }
    std::array<uint16_t, 4> server{};
    size_t start = kPrefix.size();
    // Each number is read from just after the previous dot, and the fourth read looks for no dot.
    // Example: "1.5.2:OK" reads 1, 5 and 2, then finds no further dot, leaving the fourth at 0.
    for (size_t i = 0; i < server.size(); ++i) {
        server[i] = ReadNumber(answer, start);
        if (i + 1 == server.size()) {
            break;
        }
        const size_t dot = answer.find('.', start);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // Searching from start + 1 skips the first character of the last number; the colon may come
    // anywhere after it, and "OK" must follow right after the colon.
    const size_t colon = answer.find(':', start + 1);
    if (colon == std::string_view::npos || answer.substr(colon + 1, 2) != "OK") {
        return UpdateCheckResult::Error;
    }
    const std::array<uint16_t, 4> mine{own.major, own.minor, own.build, own.revision};
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] != server[i]) {
            return mine[i] > server[i] ? UpdateCheckResult::UpToDate : UpdateCheckResult::Present;
        }
    }
    return UpdateCheckResult::UpToDate;
}

const char16_t* UpdateResultKey(int32_t result) {
    switch (result) {
    // The cases compare the raw integer, so any value outside the enum falls to the error key.
    case static_cast<int32_t>(UpdateCheckResult::Present):
        return u"UPDATE_PRESENT";
    case static_cast<int32_t>(UpdateCheckResult::NoConnection):
        return u"UPDATE_CONNECTION";
    case static_cast<int32_t>(UpdateCheckResult::UpToDate):
        return u"UPDATE_NO";
    default:
        return u"UPDATE_ERROR";
    }
}

std::u16string AboutVersionLine(const BuildVersion& version, const char16_t* (*translate)(const char16_t*),
                                std::u16string_view buildDate) {
    const auto number = [](uint16_t value) { return kes::AsciiToUtf16(std::to_string(value)); };
    std::u16string line = translate(u"ABOUT_VERSION");
    line += u' ' + number(version.major) + u'.' + number(version.minor) + u'.' + number(version.build);
    // A zero revision leaves out the build part and the date.
    if (version.revision != 0) {
        line += u' ';
        line += translate(u"ABOUT_BUILD");
        line += u' ' + number(version.revision) + u" (";
        line += buildDate;
        line += u')';
    }
    return line;
}
