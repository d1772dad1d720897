#pragma once

#include "platform/clock.h"
#include "platform/prompts.h"
#include "platform/random.h"

#include <QDateTime>
#include <QStringList>

namespace esp::test {

// A clock whose monotonic reading moves on by a fixed step at every read, so a one-second
// pause ends after a handful of reads, with no real time waited between them. A step of 0
// freezes it.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(double step = 0.25) : m_step(step) {}

    double monotonicSeconds() override {
        const double now = m_seconds;
        m_seconds += m_step;
        return now;
    }
    QDateTime now() override { return m_wall; }
    int millisecondsUntil(double) override { return 0; }

    double m_seconds = 0;
    double m_step;
    QDateTime m_wall{QDate(2026, 12, 14), QTime(10, 0, 0)};
};

// The system's wall clock, with every monotonic reading a second past the last: the pause after
// each trial ends at its first look, so trials follow each other at full speed.
class InstantPauseClock final : public platform::Clock {
public:
    double monotonicSeconds() override { return m_seconds += 1.0; }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    int millisecondsUntil(double) override { return 0; }

private:
    double m_seconds = 0;
};

// Always draws the same value.
class FakeRandom final : public platform::RandomSource {
public:
    explicit FakeRandom(float value = 0.7f) : m_value(value) {}
    void reseed() override { ++m_reseeds; }
    float draw() override { return m_value; }

    float m_value;
    int m_reseeds = 0;
};

// Answers every question with `answer` and keeps what was shown, for checking.
class FakePrompts final : public platform::Prompts {
public:
    void inform(const QString& title, const QString& text) override {
        m_messages << title + u'|' + text;
    }
    bool confirm(const QString& title, const QString& text) override {
        m_questions << title + u'|' + text;
        return m_answer;
    }

    bool m_answer = true;
    QStringList m_messages;
    QStringList m_questions;
};

} // namespace esp::test
