#pragma once

#include "journal/journalformat.h"
#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace esp::test {

// A results file's bytes as the program saves them, for a record whose marks are given the
// readable way ("o" hit, anything else miss), with one details line after it.
inline QByteArray resultsFileBytes(const QString& letters) {
    QString record;
    int hits = 0;
    for (QChar c : letters) {
        const bool hit = c == u'o';
        hits += hit;
        record += hit ? QStringLiteral("oo○") : QStringLiteral("ox×");
    }
    const results::ResultsValues values{QString::number(letters.size()),
                                        QString::number(hits),
                                        QStringLiteral("0.5"),
                                        QStringLiteral("2"),
                                        record,
                                        QStringLiteral("1.35"),
                                        QStringLiteral("1.4"),
                                        QStringLiteral("テスト")};
    const results::DetailsValues details{QStringLiteral("山田太郎"), QStringLiteral("1990/04/01"),
                                         QStringLiteral("2024/05/01"), QStringLiteral("14:03:27")};
    return platform::toCodePage(results::resultsLine(values) + results::detailsLine(details)).bytes;
}

// A trial log's bytes (UTF-8 with a byte order mark, CR LF): one row per letter, the measured
// reaction time of trial i being `baseMs` + i.
inline QByteArray trialLogBytes(const QString& letters, int baseMs = 500) {
    QString text = QStringLiteral(
        "\uFEFFtrial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms\r\n");
    for (qsizetype i = 0; i < letters.size(); ++i) {
        const bool hit = letters[i] == u'o';
        text += QStringLiteral("%1,2024-05-01T14:03:%2+09:00,○,%3,%4,%5,1.35,%6\r\n")
                    .arg(i + 1)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(hit ? QStringLiteral("○") : QStringLiteral("×"))
                    .arg(hit ? 1 : 0)
                    .arg(hit ? 2 * i : 2 * i + 1)
                    .arg(baseMs + i);
    }
    return text.toUtf8();
}

// A journal of today's format (with events, run and session), written as the trial window
// writes it: a run row, then trial rows and the rows of each save, subject and session, each
// ending in its chain value, CR LF line ends.
class JournalBuilder {
public:
    // Format 3; with `software`, today's format 4, the run row naming it.
    explicit JournalBuilder(QString runId = QStringLiteral("0123456789abcdef0123456789abcdef"),
                            const QString& plan = {},
                            const QString& start = QStringLiteral("2024-05-01T14:00:00.000+09:00"),
                            const std::optional<journal::Software>& software = {})
        : m_run(std::move(runId)), m_chain(journal::Chain::seed(plan, m_run, start)),
          m_software(software.has_value()) {
        m_text = QStringLiteral("\uFEFFtrial,time,guess,target,hit,counter,shown_reaction_s,"
                                "measured_reaction_ms,event,run,session,file,subject,first_trial,"
                                "last_trial,plan,%1chain\r\n")
                     .arg(m_software ? QStringLiteral("version,commit,sha256,test_settings,")
                                     : QString());
        QString run = QStringLiteral(",%1,,,,,,,run,%2,,,,,,%3,").arg(start, m_run, plan);
        if (software)
            run += QStringList{csvText(software->version), csvText(software->commit),
                               csvText(software->sha256), csvText(software->testSettings)}
                       .join(u',') +
                   u',';
        m_text += run + QString::fromLatin1(m_chain.link(run.toUtf8())) + QStringLiteral("\r\n");
    }
    // One trial row per letter ("o" a hit), the guess always ○.
    JournalBuilder& trials(const QString& letters) {
        for (const QChar letter : letters) {
            const bool hit = letter == u'o';
            ++m_trial;
            row(QStringLiteral(
                    "%1,2024-05-01T14:03:%2.000+09:00,○,%3,%4,%5,1.35,%6,trial,%7,%8,,,,,,")
                    .arg(m_trial)
                    .arg(m_trial % 60, 2, 10, QLatin1Char('0'))
                    .arg(hit ? QStringLiteral("○") : QStringLiteral("×"))
                    .arg(hit ? 1 : 0)
                    .arg(hit ? 2 * m_trial : 2 * m_trial + 1)
                    .arg(500 + m_trial)
                    .arg(m_run)
                    .arg(m_session));
        }
        return *this;
    }
    // A save of `file` holding the trials since the session began (none: empty numbers).
    JournalBuilder& save(const QString& file) {
        const QString range = sessionRange();
        row(QStringLiteral(",2024-05-01T14:05:00.000+09:00,,,,,,,save,%1,%2,%3,,%4,,")
                .arg(m_run)
                .arg(m_session)
                .arg(csvText(file), range));
        return *this;
    }
    JournalBuilder& subject(const QString& file, const QString& name) {
        row(QStringLiteral(",2024-05-01T14:06:00.000+09:00,,,,,,,subject,%1,%2,%3,%4,%5,%6,,")
                .arg(m_run)
                .arg(m_session)
                .arg(csvText(file), csvText(name))
                .arg(m_sessionStart)
                .arg(m_trial));
        ++m_session;
        m_sessionStart = m_trial + 1;
        return *this;
    }
    // Under a plan: the session row that ends the current session, and the next session.
    JournalBuilder& endSession(const QString& word) {
        const QString range = sessionRange();
        row(QStringLiteral(",2024-05-01T14:06:00.000+09:00,,,,,,,session,%1,%2,,%3,%4,,")
                .arg(m_run)
                .arg(m_session)
                .arg(word, range));
        ++m_session;
        m_sessionStart = m_trial + 1;
        return *this;
    }
    // The first and last trial of the current session (none: two empty numbers).
    QString sessionRange() const {
        return m_trial >= m_sessionStart ? QStringLiteral("%1,%2").arg(m_sessionStart).arg(m_trial)
                                         : QStringLiteral(",");
    }
    // A row as given, its empty chain field filled in.
    JournalBuilder& raw(const QString& line) {
        row(line);
        return *this;
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    static QString csvText(QString text) {
        if (text.startsWith(u'=') || text.startsWith(u'+') || text.startsWith(u'-') ||
            text.startsWith(u'@'))
            text.prepend(u'\'');
        if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
            return text;
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    }
    // `line` ends with the comma before its chain value; in format 4 the software's empty
    // columns come before that.
    void row(const QString& line) {
        const QByteArray bytes = (m_software ? line + QStringLiteral(",,,,") : line).toUtf8();
        m_text += QString::fromUtf8(bytes) + QString::fromLatin1(m_chain.link(bytes)) +
                  QStringLiteral("\r\n");
    }

    QString m_run;
    journal::Chain m_chain;
    bool m_software = false;
    QString m_text;
    int m_trial = 0;
    int m_session = 1;
    int m_sessionStart = 1;
};

// `hits` hits then misses up to `trials`, the readable way.
inline QString letters(int trials, int hits) {
    return QString(hits, u'o') + QString(trials - hits, u'x');
}

// A journal's lines, header first, without their CR LF; and lines put back together.
inline QList<QByteArray> linesOf(const QByteArray& journal) {
    QList<QByteArray> lines = journal.split('\n');
    lines.removeLast(); // after the last line end
    for (QByteArray& line : lines)
        line.chop(1); // CR
    return lines;
}

inline QByteArray joined(const QList<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The keys of the analyzer's JSON object, and of its pooled figures, sorted.
inline QStringList analyzedRootKeys() {
    return {"analysis", "confirmatory", "direction", "files",   "heading",
            "left_out", "plan",         "pooled",    "skipped", "unreadable"};
}
inline QStringList analyzedPooledKeys() {
    return {"bf10",
            "ci95",
            "direction",
            "hits",
            "log10_bf10",
            "log10_p_planned",
            "log10_p_stouffer",
            "p_above",
            "p_below",
            "p_planned",
            "p_stouffer",
            "p_two_sided",
            "stouffer_z",
            "trials"};
}

// The keys of each file's object in the analyzer's JSON, sorted.
inline QStringList analyzedFileKeys() {
    return {"bf10",       "chain",
            "chain_line", "ci95",
            "complete",   "cut",
            "direction",  "file",
            "header",     "header_agrees",
            "hits",       "kind",
            "log10_bf10", "log10_p_planned",
            "notes",      "p_above",
            "p_below",    "p_normal",
            "p_planned",  "p_two_sided",
            "plan",       "software",
            "test_run",   "test_settings",
            "trials"};
}

} // namespace esp::test
