/*
 * Reads the settings only tests make from the environment and names the running program for its
 * journal. SoftwareIdentity hashes its executable on a worker thread begun by start() or by
 * value(). That thread stores the hex digest, or "unknown", in m_sha256 under m_mutex and signals
 * m_done, which value() waits on. The destructor sets m_stop, so an unfinished hash gives up
 * between pieces before the thread is joined.
 */
#include "app/software.h"

#include "app/sourcecommit.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace esp::app {

QString TestSettings::text() const {
    QStringList settings;
    if (randomSeed)
        settings << QStringLiteral("ESP_RANDOM_SEED=%1").arg(*randomSeed);
    if (clockAt.isValid())
        settings << QStringLiteral("ESP_CLOCK_AT=") + journal::journalTime(clockAt);
    return settings.join(u' ');
}

TestSettings readTestSettings() {
    TestSettings settings;
    bool seeded = false;
    // A value that is unset or not an integer leaves seeded false; a negative one wraps, so -1
    // becomes 4294967295.
    if (const int seed = qEnvironmentVariableIntValue("ESP_RANDOM_SEED", &seeded); seeded)
        settings.randomSeed = static_cast<std::uint32_t>(seed);
    // A clock stopped at no time would journal times no reader takes.
    if (const QString at = qEnvironmentVariable("ESP_CLOCK_AT"); !at.isEmpty())
        settings.clockAt = QDateTime::fromString(at, Qt::ISODate);
    return settings;
}

QString programVersion() {
    return QStringLiteral(ESP_VERSION);
}

QString sourceCommit() {
    return QStringLiteral(ESP_SOURCE_COMMIT);
}

SoftwareIdentity::SoftwareIdentity(QString executable, QString testSettings)
    : m_executable(std::move(executable)), m_testSettings(std::move(testSettings)) {}

SoftwareIdentity::~SoftwareIdentity() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString SoftwareIdentity::runningExecutable() {
#ifdef Q_OS_LINUX
    if (QFileInfo::exists(QStringLiteral("/proc/self/exe")))
        return QStringLiteral("/proc/self/exe");
#endif
    return QCoreApplication::applicationFilePath();
}

void SoftwareIdentity::start() {
    const std::scoped_lock lock(m_mutex);
    // Begins at most one thread: none while one is joinable, and none once a digest is stored.
    if (!m_thread.joinable() && !m_sha256)
        m_thread = std::thread([this] { hash(); });
}

void SoftwareIdentity::hash() {
    QFile file(m_executable);
    QString sha256 = QStringLiteral("unknown");
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray piece(qsizetype{256} * 1024, Qt::Uninitialized);
        bool whole = true;
        // Ends at the end of the file (read gives 0), on a read error (-1), or once the destructor
        // sets m_stop.
        for (qint64 got; !m_stop && (got = file.read(piece.data(), piece.size())) != 0;) {
            if (got < 0) {
                whole = false;
                break;
            }
            hash.addData(QByteArrayView(piece.constData(), got));
        }
        // A failed read or a stop leaves "unknown"; m_sha256 is set in every case, so value()
        // never waits forever.
        if (whole && !m_stop)
            sha256 = QString::fromLatin1(hash.result().toHex());
    }
    {
        const std::scoped_lock lock(m_mutex);
        m_sha256 = sha256;
    }
    m_done.notify_all();
}

journal::Software SoftwareIdentity::value() {
    start();
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_sha256.has_value(); });
    return {programVersion(), sourceCommit(), *m_sha256, m_testSettings};
}

} // namespace esp::app
