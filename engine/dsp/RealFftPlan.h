#pragma once

#include <cstdint>

// An unscaled forward real FFT of n points from one fixed input array to one fixed output array of
// n/2 + 1 complex values (n + 2 floats: real then imaginary, bin 0 to n/2). FFTW's planner is not
// thread-safe, so plans are made and destroyed under one process-wide mutex; executing is lock-free.
// The arrays are the caller's and must outlive the plan.
class CRealFftPlan {
public:
    CRealFftPlan() = default;
    ~CRealFftPlan();
    CRealFftPlan(const CRealFftPlan&) = delete;
    CRealFftPlan& operator=(const CRealFftPlan&) = delete;

    // False when the planner fails; the arrays must be 16-byte aligned.
    bool Create(int32_t n, float* input, float* output);
    // Transforms the current contents of the input array into the output array.
    void Execute() const;
    bool IsValid() const { return plan_ != nullptr; }

private:
    void* plan_ = nullptr;
};
