#pragma once

#include <memory>

namespace esp::platform {
class Clock;
class RandomSource;
} // namespace esp::platform

namespace esp::app {

struct SharedState;

// The program's windows, created in start-up order and owned here.
class Program {
public:
    Program(SharedState& shared, platform::Clock& clock, platform::RandomSource& random);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the first window.
    void start();

private:
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};

} // namespace esp::app
