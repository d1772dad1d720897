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

} // namespace esp::platform
