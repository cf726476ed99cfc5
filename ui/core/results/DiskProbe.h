#pragma once

#include "ui/core/results/ResultTypes.h"

// The disk itself as the results actions ask it: a file is usable when it is there, no folder, and can be
// read.
class CDiskProbe final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override;
};
