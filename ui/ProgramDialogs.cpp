/*
 * Opens the options sheet with a cache-clearing hook that reaches the engine's comparer, and
 * returns the sheet's answer.
 */
#include "ui/ProgramDialogs.h"

#include "engine/Engine.h"
#include "ui/dialogs/OptionsSheet.h"

bool CProgramDialogs::ShowOptions(QWidget* parent) {
    OptionsHooks hooks;
    hooks.clearCache = [this] { return m_engine.Comparer().ClearCache(); };
    return ShowOptionsSheet(parent, std::move(hooks));
}
