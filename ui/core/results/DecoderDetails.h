#pragma once

#include "ui/core/results/ResultsModel.h"

#include <memory>

class CDecoders;

// File details from the file system and the decoder plug-ins. The decoder set is made at the first
// request and kept. Interface thread.
class CDecoderDetailsReader final : public IFileDetailsReader {
public:
    CDecoderDetailsReader();
    ~CDecoderDetailsReader() override;

    bool Read(ResultFileInfo& info) override;

private:
    std::unique_ptr<CDecoders> m_decoders;
};
