#pragma once

#include <cstdint>
#include <random>

namespace esp::platform {

// The one uniform draw the trial cycle needs. Passed in, so tests can fix it.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void reseed() = 0;
    // A value in [0, 1), single precision.
    virtual float draw() = 0;
};

class SystemRandom final : public RandomSource {
public:
    SystemRandom();
    void reseed() override;
    float draw() override;

private:
    std::mt19937 m_engine;
};

// Maps 32 random bits onto [0, 1) with 24-bit resolution, so the float can never round to 1.
float unitFloat(std::uint32_t bits);

// The same draws on every run and every system from one seed; reseeding keeps to them. For runs
// that must repeat exactly (the Windows smoke run against a Linux one).
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint32_t seed) : m_engine(seed) {}
    void reseed() override {}
    float draw() override { return unitFloat(static_cast<std::uint32_t>(m_engine())); }

private:
    std::mt19937 m_engine;
};

} // namespace esp::platform
