#pragma once

// A station's journal written as the program writes it: a real file in a folder, each row
// appended whole and flushed to disk, then reported to the deposit.

#include "deposit/depositor.h"
#include "platform/textfile.h"
#include "support/chainedjournal.h"

#include <QDir>
#include <QFile>

namespace esp::test {

class StationJournal {
public:
    StationJournal(const QString& folder, deposit::DepositSink& sink,
                   ChainedJournal chained = ChainedJournal())
        : m_sink(sink), m_chained(std::move(chained)) {
        QDir().mkpath(folder);
        m_path = QDir(folder).filePath(
            QStringLiteral("trials-%1.csv")
                .arg(m_chained.start().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
        m_ok = m_file.create(m_path) == 0 && m_file.append(ChainedJournal::header()) == 0;
        add(m_chained.runRow());
    }

    // Appends one row and reports it; false when the file could not take it.
    bool add(const QByteArray& row) {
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
