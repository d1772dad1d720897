#include "platform/random.h"

#include <chrono>

namespace esp::platform {

SystemRandom::SystemRandom() {
    reseed();
}

void SystemRandom::reseed() {
    // Mix the wall clock with the high-resolution clock so two reseeds in one tick still differ.
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    const auto fine = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seq{static_cast<std::uint32_t>(wall), static_cast<std::uint32_t>(wall >> 32),
                      static_cast<std::uint32_t>(fine), static_cast<std::uint32_t>(fine >> 32)};
    m_engine.seed(seq);
}

float SystemRandom::draw() {
    return unitFloat(static_cast<std::uint32_t>(m_engine()));
}

float unitFloat(std::uint32_t bits) {
    return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

} // namespace esp::platform
