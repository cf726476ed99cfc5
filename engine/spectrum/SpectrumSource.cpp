/*
 * Adapts a decoder set to the spectrum build's source interface. Each call forwards to the decoder
 * set, using the path given at construction, and passes its result through unchanged.
 */
#include "engine/spectrum/SpectrumSource.h"

#include "plugins/Decoders.h"

#include <utility>

CDecoderSpectrumSource::CDecoderSpectrumSource(CDecoders& decoders, std::u16string path)
    : m_decoders(decoders), m_path(std::move(path)) {}

HResult CDecoderSpectrumSource::Open() {
    return m_decoders.Open(m_path.c_str());
}

HResult CDecoderSpectrumSource::GetFormat(AudioFormat& format) {
    return m_decoders.GetFormat(&format);
}

HResult CDecoderSpectrumSource::Read(const float*& samples, uint32_t& frames) {
    return m_decoders.ReadFloat(samples, frames);
}

void CDecoderSpectrumSource::Close() {
    m_decoders.Close();
}
