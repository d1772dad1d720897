#pragma once

#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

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

// `hits` hits then misses up to `trials`, the readable way.
inline QString letters(int trials, int hits) {
    return QString(hits, u'o') + QString(trials - hits, u'x');
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace esp::test
