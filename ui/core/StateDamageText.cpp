/*
 * Composes the damage notice from a heading, a line for an unreadable file, and a counted line
 * each for lost records and bytes when nonzero. It ends with whether the damaged file was kept in
 * place or copied, and its path.
 */
#include "ui/core/StateDamageText.h"

#include "app/Translator.h"

namespace {

void AddLine(std::u16string& text, const char16_t* key, uint64_t count) {
    if (count == 0) {
        return;
    }
    const std::string digits = std::to_string(count);
    text += Translate(key);
    text += u": ";
    // The digits are ASCII, so widening each char to char16_t keeps them unchanged.
    text.append(digits.begin(), digits.end());
    text += u".\n";
}

} // namespace

std::u16string StateDamageText(const StateDamage& damage) {
    std::u16string text = Translate(u"STATE_DAMAGED");
    text += u"\n\n";
    if (damage.unreadable) {
        text += Translate(u"STATE_DAMAGED_UNREADABLE");
        text += u".\n";
    }
    AddLine(text, u"STATE_DAMAGED_RECORDS", damage.records);
    AddLine(text, u"STATE_DAMAGED_BYTES", damage.bytes);
    text += u"\n";
    text += Translate(damage.inPlace ? u"STATE_DAMAGED_IN_PLACE" : u"STATE_DAMAGED_COPY");
    text += u"\n";
    // The copy's path is appended as given, with no trailing newline.
    text += damage.copy;
    return text;
}
