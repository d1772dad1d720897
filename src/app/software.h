#pragma once

#include "journal/journalformat.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace esp::app {

// The settings only tests make (scripts/windows-check.sh runs the same trials on two systems):
// ESP_RANDOM_SEED fixes the draws, ESP_CLOCK_AT (ISO 8601) stops the wall clock. A value that
// does not read as one is not in effect.
struct TestSettings {
    std::optional<std::uint32_t> randomSeed;
    QDateTime clockAt; // invalid: the clock runs
    // "ESP_RANDOM_SEED=7 ESP_CLOCK_AT=2026-12-14T10:00:00.000+09:00"; empty when none is in
    // effect. (ESP_QUIT_WHEN_SHOWN ends the program before any trial, so no journal shows it.)
    QString text() const;
};
TestSettings readTestSettings();

// The program's version and the source commit it was built from.
QString programVersion();
QString sourceCommit();

// Names the running program for its journal: version, commit, test settings, and the SHA-256
// of its executable. The hash takes a few hundred milliseconds, so it is worked out on a thread
// of its own, begun by start() once the window is up; value() waits for it (beginning it if no
// one has), which the first journal row is far too late to notice.
class SoftwareIdentity {
public:
    SoftwareIdentity(QString executable, QString testSettings);
    // Stops hashing at once if it is still under way.
    ~SoftwareIdentity();
    SoftwareIdentity(const SoftwareIdentity&) = delete;
    SoftwareIdentity& operator=(const SoftwareIdentity&) = delete;

    void start();
    journal::Software value();

    // The file of the running program: on Linux the very one running, even if replaced since.
    static QString runningExecutable();

private:
    void hash();

    const QString m_executable;
    const QString m_testSettings;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<QString> m_sha256;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace esp::app
