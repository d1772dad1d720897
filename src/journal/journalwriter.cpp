/*
 * Queues journal lines from any thread and writes them in order on one background thread. append,
 * retry and flush each raise m_requests under the mutex and wake that thread. run then works
 * through the queue front to back, stops at the first error and keeps the rest, and records the
 * request it reached so flush can stop waiting. The file is created at the first write under the
 * first free numbered name, starting with the header.
 */
#include "journal/journalwriter.h"

#include "journal/journalformat.h"
#include "platform/process.h"

#include <QDir>

#include <cerrno>

namespace esp::journal {

namespace {

// More runs than this started in one second means something else is wrong.
constexpr int kMaxAttempts = 100;

} // namespace

JournalWriter::JournalWriter(QString folder, QDateTime runStart)
    : m_folder(std::move(folder)), m_runStart(std::move(runStart)),
      m_path(m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(journalFileName(m_runStart))),
      m_thread([this] { run(); }) {}

// Setting the flag under the lock means the thread cannot miss it between checking its predicate
// and waiting; rows still queued stay unwritten.
JournalWriter::~JournalWriter() {
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void JournalWriter::append(QByteArray line) {
    {
        const std::scoped_lock lock(m_mutex);
        m_waiting.push_back(std::move(line));
        ++m_requests;
    }
    m_changed.notify_all();
}

void JournalWriter::retry() {
    {
        const std::scoped_lock lock(m_mutex);
        ++m_requests;
    }
    m_changed.notify_all();
}

bool JournalWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // flush counts as a request of its own, so it waits for a pass that starts no earlier than
    // now. For example, m_requests goes from 4 to 5, and only a pass that took 5 sets m_tried to
    // 5.
    const quint64 request = ++m_requests;
    m_changed.notify_all();
    // Until everything is written, or the writer has tried everything once more since now.
    m_changed.wait_for(lock, timeout,
                       [this, request] { return m_waiting.empty() || m_tried >= request; });
    return m_waiting.empty();
}

qsizetype JournalWriter::unwritten() const {
    const std::scoped_lock lock(m_mutex);
    return qsizetype(m_waiting.size());
}

qint64 JournalWriter::written() const {
    const std::scoped_lock lock(m_mutex);
    return m_written;
}

QString JournalWriter::path() const {
    const std::scoped_lock lock(m_mutex);
    return m_path;
}

void JournalWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_tried < m_requests; });
        if (m_stopping)
            return;
        // Appends during this pass raise m_requests above this value, so the loop passes again
        // instead of sleeping.
        const quint64 request = m_requests;
        while (!m_waiting.empty() && !m_stopping) {
            const QByteArray line = m_waiting.front(); // shared, not copied
            // The lock is dropped around the disk and the signals, so append never waits for the
            // disk and directly connected slots can call the locking getters.
            lock.unlock();
            const int error = writeLine(line);
            lock.lock();
            if (error != 0) {
                // failed goes out only on the change from working to failing.
                if (!std::exchange(m_failing, true)) {
                    lock.unlock();
                    emit failed(error);
                    lock.lock();
                }
                break; // kept, with all after it, until the next try
            }
            m_waiting.pop_front();
            const qint64 written = ++m_written;
            const bool recovering = std::exchange(m_failing, false);
            lock.unlock();
            if (recovering)
                emit recovered(written);
            emit rowsWritten(written);
            lock.lock();
        }
        m_tried = request;
        m_changed.notify_all();
    }
}

int JournalWriter::writeLine(const QByteArray& line) {
    if (!m_file.isOpen()) {
        if (const int error = open())
            return error;
    }
    return m_file.append(line);
}

int JournalWriter::open() {
    if (m_folder.isEmpty())
        return ENOENT;
    if (const int error = platform::makeFolders(m_folder))
        return error;
    // Each try starts again at attempt 1. Any error but EEXIST ends the try.
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString path = QDir(m_folder).filePath(journalFileName(m_runStart, attempt));
        if (const int error = m_file.create(path)) {
            if (error == EEXIST)
                continue;
            return error;
        }
        // Discarding a file without its header lets the next try create a fresh one.
        if (const int error = m_file.append(header())) {
            m_file.discard();
            return error;
        }
        // path() reads m_path from other threads.
        const std::scoped_lock lock(m_mutex);
        m_path = path;
        return 0;
    }
    return EEXIST;
}

} // namespace esp::journal
