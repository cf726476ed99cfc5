/*
 * Wraps one FFTW single-precision real-to-complex plan held as an opaque pointer. Each object owns
 * at most one plan, so Create on an object that already holds one fails.
 */
#include "engine/dsp/RealFftPlan.h"

#include <fftw3.h>
#include <mutex>

namespace {
// A function-local static, built once on first use and shared by every plan in the process.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

CRealFftPlan::~CRealFftPlan() {
    if (plan_ != nullptr) {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
}

bool CRealFftPlan::Create(int32_t n, float* input, float* output) {
    if (plan_ != nullptr || n < 2 || input == nullptr || output == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(PlannerMutex());
    // FFTW_ESTIMATE leaves both arrays untouched while planning.
    plan_ = fftwf_plan_dft_r2c_1d(n, input, reinterpret_cast<fftwf_complex*>(output), FFTW_ESTIMATE);
    return plan_ != nullptr;
}

void CRealFftPlan::Execute() const {
    fftwf_execute(static_cast<fftwf_plan>(plan_));
}
