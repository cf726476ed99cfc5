/*
 * Turns sizes, durations, counts and bit rates into the short texts of the lists.
 */
#include "ui/core/Formatters.h"

#include "app/Translator.h"

#include <array>
#include <charconv>

namespace {

// Widening each char holds only for ASCII, which is what to_chars and to_string give here.
std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// to_chars keeps the full stop and no grouping whatever the process locale says.
std::u16string Fixed2(double value, const char16_t* unitKey) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    return Ascii(std::string_view(buffer.data(), result.ptr)) + u" " + Translate(unitKey);
}

} // namespace

// 1000 bytes gives 0.9766, printed "0.98"; 5000000 bytes gives 4.77 in Mb.
std::u16string FormatSize(uint32_t bytes) {
    if (bytes < 100 * 1024) {
        return Fixed2(bytes / 1024.0, u"SIZE_KB");
    }
    return Fixed2(bytes / 1048576.0, u"SIZE_MB");
}

std::u16string FormatDuration(uint32_t milliseconds) {
    const uint32_t seconds = milliseconds / 1000;
    std::u16string text = Ascii(std::to_string(milliseconds / 60000));
    text += u':';
    // Seconds are taken modulo 60 digit by digit: 3723000 ms is 3723 s, minutes 62, tens 372 mod 6
    // = 0, units 3, so "62:03".
    text += static_cast<char16_t>(u'0' + seconds / 10 % 6);
    text += static_cast<char16_t>(u'0' + seconds % 10);
    return text;
}

std::u16string FormatNumber(uint32_t value) {
    std::u16string reversed;
    // Digits are collected from the lowest, with a blank before every third, then reversed:
    // 1234567 gives "765 432 1", then "1 234 567".
    for (int digits = 0; value != 0; value /= 10, ++digits) {
        if (digits != 0 && digits % 3 == 0) {
            reversed += u' ';
        }
        reversed += static_cast<char16_t>(u'0' + value % 10);
    }
    return std::u16string(reversed.rbegin(), reversed.rend());
}

std::u16string FormatBitrate(uint32_t bitsPerSecond) {
    if (bitsPerSecond == 0) {
        return u"n/a";
    }
    if (bitsPerSecond < 1000) {
        return Ascii(std::to_string(bitsPerSecond));
    }
    if (bitsPerSecond < 2000000) {
        // 128000 gives "128.00" in Kbit; from 2000000 the Mbit unit takes over.
        return Fixed2(bitsPerSecond * 0.001, u"BITRATE_KBIT");
    }
    return Fixed2(bitsPerSecond * 0.000001, u"BITRATE_MBIT");
}
