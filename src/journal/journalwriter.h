#pragma once

#include "platform/textfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace esp::journal {

// Writes the journal's rows to disk on a thread of its own, so that no trial ever waits for the
// disk. Each row goes out in one write and is flushed to disk before the next, so a kill at any
// instant leaves every earlier row whole. The file is created at the first row, never over
// another file.
//
// A row that cannot be written (a full disk, a folder that went away) is kept, with every row
// after it, in order, and written as soon as writing works again: when the next row comes, when
// retry() is called, or at flush(). Nothing is ever dropped.
class JournalWriter : public QObject {
    Q_OBJECT

public:
    // Writes into `folder`, created when missing, a file named after `runStart`.
    JournalWriter(QString folder, QDateTime runStart);
    // Stops after the row being written; rows still waiting are the caller's to flush first.
    ~JournalWriter() override;
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues one whole line, line end included. Never waits for the disk.
    void append(QByteArray line);
    // Tries the kept rows again, now.
    void retry();
    // Tries the kept rows again and waits until every row is on disk or `timeout` has passed.
    // True when none is left waiting.
    bool flush(std::chrono::milliseconds timeout);

    // Rows queued or kept, not yet on disk.
    qsizetype unwritten() const;
    // Rows on disk.
    qint64 written() const;
    // The file: where it is, or where it will be once created.
    QString path() const;

signals:
    // Writing failed after working (or at the first try), with the system's errno value: sent
    // once until it works again. Sent from the writing thread; delivered on the owner's.
    void failed(int error);
    // Writing works again after a failure; `rows` are on disk in all.
    void recovered(qint64 rows);
    // More rows reached the disk; `rows` are on disk in all.
    void rowsWritten(qint64 rows);

private:
    void run();
    // Writes one line, creating the file first if need be; 0 or an errno value.
    int writeLine(const QByteArray& line);
    int open();

    const QString m_folder;
    const QDateTime m_runStart;
    platform::AppendOnlyFile m_file; // the writing thread's only

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_waiting;
    quint64 m_requests = 0; // rows appended and retries asked for, counted
    quint64 m_tried = 0;    // the requests the writer has worked through
    bool m_failing = false;
    bool m_stopping = false;
    qint64 m_written = 0;
    QString m_path;
    // A plain thread and flag: MinGW's stop tokens wait on a semaphore that can miss its wake-up,
    // which hung the destructor now and then.
    std::thread m_thread; // last: started once everything above exists
};

} // namespace esp::journal
