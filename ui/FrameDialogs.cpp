#include "ui/FrameDialogs.h"

#include "ui/spectrum/SpectrumWnd.h"

HResult CProgramDialogs::ShowSpectrum(QWidget* parent, const std::u16string& path) {
    return CSpectrumWnd::Open(path, parent) != nullptr ? S_OK : E_FAIL;
}
