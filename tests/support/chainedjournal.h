#pragma once

// Trial journals (format 2) written the way the format defines them, with every row's chain value
// computed here with QCryptographicHash, apart from the program's own writer: the program's
// journals can be checked against these, and the lab server's trigger is tested with them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace esp::test {

inline constexpr char kJournalColumns[] =
    "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms,event,run,session,"
    "file,subject,first_trial,last_trial,plan,chain";

inline QByteArray sha256Hex(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The chain value that stands before row 1 (the run row).
inline QByteArray chainSeed(const QString& plan, const QString& runId, const QString& runTime) {
    const QString text = QStringLiteral("esptest journal\n") +
                         (plan.isEmpty() ? QStringLiteral("no plan") : plan) + u'\n' + runId +
                         u'\n' + runTime;
    return sha256Hex(text.toUtf8());
}

// A row's chain value: `rowBytes` runs from the line's first byte up to and including the comma
// before the chain field.
inline QByteArray chainNext(const QByteArray& previous, QByteArrayView rowBytes) {
    return sha256Hex(previous + rowBytes.toByteArray());
}

// ISO 8601 local time with its offset: 2026-12-14T10:00:01.250+09:00.
inline QString journalTimeText(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A field as the journal holds it: typed text that a spreadsheet would run as a formula gets a
// ' in front, then RFC 4180 quoting where the text needs it.
inline QString csvField(QString text, bool typed = false) {
    if (typed && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n'))
        return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

// 128 random bits as 32 lowercase hex digits.
inline QString newRunId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// The fields of one row, by column, before `run` and `chain` are added.
struct JournalFields {
    QString trial, time, guess, target, hit, counter, shown, measured, event, session, file,
        subject, firstTrial, lastTrial, plan;
};

// Builds one run's journal row by row. Each call returns the bytes to append to the file.
class ChainedJournal {
public:
    explicit ChainedJournal(QString runId = newRunId(),
                            QDateTime start = QDateTime::currentDateTime(), QString plan = {})
        : m_runId(std::move(runId)), m_start(std::move(start)), m_plan(std::move(plan)) {}

    static QByteArray header() { return QByteArray("\xEF\xBB\xBF") + kJournalColumns + "\r\n"; }

    QByteArray runRow() {
        JournalFields fields;
        fields.time = journalTimeText(m_start);
        fields.event = QStringLiteral("run");
        fields.plan = m_plan;
        m_chain = chainSeed(m_plan, m_runId, fields.time);
        return row(fields);
    }

    QByteArray trialRow(int trial, bool guessCircle, bool targetCircle, int counter = 2,
                        const QDateTime& time = {}) {
        JournalFields fields;
        fields.trial = QString::number(trial);
        fields.time = journalTimeText(time.isValid() ? time : m_start.addMSecs(trial * 1000));
        fields.guess = guessCircle ? QStringLiteral("○") : QStringLiteral("×");
        fields.target = targetCircle ? QStringLiteral("○") : QStringLiteral("×");
        fields.hit = guessCircle == targetCircle ? QStringLiteral("1") : QStringLiteral("0");
        fields.counter = QString::number(counter);
        fields.shown = QStringLiteral("0.65");
        fields.measured = QString::number(600 + trial % 400);
        fields.event = QStringLiteral("trial");
        fields.session = QString::number(m_session);
        return row(fields);
    }

    QByteArray saveRow(const QString& file, int firstTrial, int lastTrial) {
        JournalFields fields;
        fields.time = journalTimeText(m_start.addSecs(3600));
        fields.event = QStringLiteral("save");
        fields.file = file;
        fields.firstTrial = QString::number(firstTrial);
        fields.lastTrial = QString::number(lastTrial);
        fields.session = QString::number(m_session);
        return row(fields);
    }

    QByteArray subjectRow(const QString& file, const QString& subject, int firstTrial,
                          int lastTrial) {
        JournalFields fields;
        fields.time = journalTimeText(m_start.addSecs(3601));
        fields.event = QStringLiteral("subject");
        fields.file = file;
        fields.subject = subject;
        fields.firstTrial = QString::number(firstTrial);
        fields.lastTrial = QString::number(lastTrial);
        fields.session = QString::number(m_session);
        ++m_session;
        return row(fields);
    }

    // Any row: `run` and `chain` are filled in, the chain moves on. Returns the line and CR LF.
    QByteArray row(const JournalFields& f) {
        const QStringList fields = {f.trial,
                                    f.time,
                                    f.guess,
                                    f.target,
                                    f.hit,
                                    f.counter,
                                    f.shown,
                                    f.measured,
                                    f.event,
                                    m_runId,
                                    f.session,
                                    csvField(f.file, true),
                                    csvField(f.subject, true),
                                    f.firstTrial,
                                    f.lastTrial,
                                    f.plan};
        const QByteArray before = (fields.join(u',') + u',').toUtf8();
        m_chain = chainNext(m_chain, before);
        return before + m_chain + "\r\n";
    }

    const QString& runId() const { return m_runId; }
    const QDateTime& start() const { return m_start; }
    const QByteArray& lastChain() const { return m_chain; }

private:
    QString m_runId;
    QDateTime m_start;
    QString m_plan;
    QByteArray m_chain;
    int m_session = 1;
};

// A whole journal in memory: header, run row and `trials` trial rows.
inline QByteArray chainedJournalBytes(ChainedJournal& journal, int trials) {
    QByteArray bytes = ChainedJournal::header() + journal.runRow();
    for (int trial = 1; trial <= trials; ++trial)
        bytes += journal.trialRow(trial, trial % 2 == 0, trial % 3 == 0, trial * 7);
    return bytes;
}

} // namespace esp::test
