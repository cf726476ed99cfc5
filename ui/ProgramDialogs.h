#pragma once

#include "ui/FrameDialogs.h"

class CEngine;

// The dialogs the program's main frame opens. Those not built yet open nothing, as CAbsentDialogs.
// Interface thread only.
class CProgramDialogs final : public CAbsentDialogs {
public:
    // `engine` outlives the frame and so these dialogs: the options sheet clears its cache.
    explicit CProgramDialogs(CEngine& engine) : m_engine(engine) {}

    bool ShowOptions(QWidget* parent) override;

private:
    CEngine& m_engine;
};
