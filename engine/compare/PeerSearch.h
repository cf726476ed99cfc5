#pragma once

#include <string>

namespace kes {

// Whether the best match of a peer's search is worth an answer with texts: at least one text and a
// score strictly above 0.9.
bool IsAnswerWorthTexts(float best, const std::u16string& title, const std::u16string& artist,
                        const std::u16string& album);

} // namespace kes
