#pragma once

// A station's journal written as the program writes it: a real file in a folder, each row
// appended whole and flushed to disk, then reported to the deposit.

#include "deposit/depositor.h"
#include "platform/textfile.h"
#include "support/chainedjournal.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace esp::test {

class StationJournal {
public:
    StationJournal(const QString& folder, deposit::DepositSink& sink,
                   ChainedJournal chained = ChainedJournal(),
                   std::function<void(qint64 row)> timing = {})
        : beforeWrite(std::move(timing)), m_sink(sink), m_chained(std::move(chained)) {
        QDir().mkpath(folder);
        m_path = pathFor(folder, m_chained);
        m_ok = m_file.create(m_path) == 0 && m_file.append(ChainedJournal::header()) == 0;
        add(m_chained.runRow());
    }

    // The file a run's journal goes to, named after the run's start.
    static QString pathFor(const QString& folder, const ChainedJournal& chained) {
        return QDir(folder).filePath(
            QStringLiteral("trials-%1.csv")
                .arg(chained.start().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    }

    // Called with each row's position just before the row is written, for timing.
    std::function<void(qint64 row)> beforeWrite;

    // Appends one row and reports it; false when the file could not take it.
    bool add(const QByteArray& row) {
        if (beforeWrite)
            beforeWrite(m_rows + 1);
        m_ok = m_ok && m_file.append(row) == 0;
        if (m_ok)
            m_sink.rowsWritten(m_path, ++m_rows);
        return m_ok;
    }

    bool trials(int count) {
        for (int i = 0; i < count; ++i) {
            ++m_trial;
            if (!add(m_chained.trialRow(m_trial, m_trial % 2 == 0, m_trial % 3 == 0, m_trial)))
                return false;
        }
        return true;
    }

    QByteArray bytes() const {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool ok() const { return m_ok; }
    const QString& path() const { return m_path; }
    qint64 rows() const { return m_rows; }
    ChainedJournal& chained() { return m_chained; }
    const QString& runId() const { return m_chained.runId(); }

private:
    deposit::DepositSink& m_sink;
    ChainedJournal m_chained;
    platform::AppendOnlyFile m_file;
    QString m_path;
    bool m_ok = false;
    qint64 m_rows = 0;
    int m_trial = 0;
};

} // namespace esp::test
