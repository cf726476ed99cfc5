/*
 * Label text is the decimal digits then '%', so -5 gives "-5%".
 */
#include "ui/core/options/Percent.h"

#include "platform/Text.h"

std::u16string PercentText(int32_t position) {
    return kes::AsciiToUtf16(std::to_string(position)) + u'%';
}
