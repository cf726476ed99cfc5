#include "app/ProcessObjects.h"

#include "app/Config.h"
#include "app/Translator.h"

#include <string>
#include <vector>

void ConstructProcessObjects() {
    // Each call below only reads, and constructs its object's function-local state on the way.
    CConfig::GetMode();
    std::vector<std::u16string> languages;
    int current = -1;
    CTranslator::GetLanguages(languages, current);
}
