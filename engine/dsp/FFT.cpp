/*
 * Implements CFFT over one CRealFftPlan bound to work_ (input) and spectrum_ (output). Forward
 * writes the windowed frame into work_ and runs the plan, and Magnitude then writes magnitudes
 * back over work_. length_ is set only when every Init step has succeeded, so it serves as the
 * initialised flag that both other methods check.
 */
#include "engine/dsp/FFT.h"

#include "app/Logger.h"
#include "engine/dsp/VectorOps.h"

using namespace kes::dsp;

HResult CFFT::Init(int32_t length) {
    if (length_ != 0) {
        LogFailure("CFFT::Init", 47, E_FAIL);
        return E_FAIL;
    }
    int order = 0;
    // Finds the smallest order with 2^order >= length, capped at 17. For example, 1000 stops at 10
    // and then fails the exactness test because 1024 != 1000, while zero or negative lengths stay
    // at 0.
    while (order < 17 && (1 << order) < length) {
        ++order;
    }
    if (order < 5 || order > 16 || (1 << order) != length) {
        LogFailure("CFFT::Init", 51, E_FAIL);
        return E_FAIL;
    }
    if (!window_.reserve(length) || !window_.resize(length)) {
        LogFailure("CFFT::Init", 53, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // Filling with 1 first means WinHann's in-place multiply leaves the bare window values.
    if (Set(1.0f, window_.data(), length) != kDspOk || WinHann(window_.data(), length) != kDspOk) {
        LogFailure("CFFT::Init", 55, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    // The work vectors come first here because the plan binds to their storage.
    if (!work_.reserve(length) || !work_.resize(length)) {
        LogFailure("CFFT::Init", 62, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!spectrum_.reserve(length + 2) || !spectrum_.resize(length + 2)) {
        LogFailure("CFFT::Init", 63, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!plan_.Create(length, work_.data(), spectrum_.data())) {
        LogFailure("CFFT::Init", 57, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    length_ = length;
    return S_OK;
}

HResult CFFT::Forward(const float* frame, int32_t n) {
    if (n != length_ || length_ == 0) {
        LogFailure("CFFT::Forward", 74, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (Mul(frame, window_.data(), work_.data(), n) != kDspOk) {
        LogFailure("CFFT::Forward", 76, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    plan_.Execute();
    return S_OK;
}

const float* CFFT::Magnitude() {
    if (length_ == 0) {
        LogFailure("CFFT::Magnitude", 96, 0);
        return nullptr;
    }
    if (kes::dsp::Magnitude(spectrum_.data(), work_.data(), length_ / 2 + 1) != kDspOk) {
        LogFailure("CFFT::Magnitude", 98, 0);
        return nullptr;
    }
    return work_.data();
}
