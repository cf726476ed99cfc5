#include "ui/FrameDialogs.h"

#include "engine/Engine.h"
#include "ui/dialogs/OptionsSheet.h"
#include "ui/spectrum/SpectrumWnd.h"

bool CProgramDialogs::ShowOptions(QWidget* parent) {
    OptionsHooks hooks;
    hooks.clearCache = [this] { return m_engine.Comparer().ClearCache(); };
    return ShowOptionsSheet(parent, std::move(hooks));
}

HResult CProgramDialogs::ShowSpectrum(QWidget* parent, const std::u16string& path) {
    return CSpectrumWnd::Open(path, parent) != nullptr ? S_OK : E_FAIL;
}
