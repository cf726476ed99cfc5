#pragma once

#include <atomic>
#include <chrono>

namespace kes::test {

// The rounds of a race test. Each round checks the whole property at one meeting point of the threads;
// more rounds meet more points. On a quiet machine all `most` rounds run. On one busy with other work
// each round takes longer, so the rounds end once `budget` has passed, though never before `least` have
// run: the test stays within its limit and still meets many points.
class RaceRounds {
public:
    RaceRounds(int least, int most, std::chrono::steady_clock::duration budget)
        : m_least(least), m_most(most), m_end(std::chrono::steady_clock::now() + budget) {}

    // Starts the next round; false once the rounds are over.
    bool Next() {
        ++m_round;
        return m_round < m_least || (m_round < m_most && std::chrono::steady_clock::now() < m_end);
    }
    // The round running, from 0.
    int Round() const { return m_round; }

private:
    const int m_least;
    const int m_most;
    const std::chrono::steady_clock::time_point m_end;
    int m_round = -1;
};

// A busy wait of `rounds` steps that never gives the processor away (a yield on a busy machine can lose
// it for a whole time slice), so the two sides of a race meet at many different points.
inline void Spin(int rounds) {
    std::atomic<int> counter{0};
    for (int i = 0; i < rounds; ++i) {
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace kes::test
