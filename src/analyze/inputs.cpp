#include "analyze/inputs.h"

#include "results/resultsformat.h"
#include "results/resultsreader.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>

namespace esp::analyze {

namespace {

const QString kHit = QStringLiteral("○");
const QString kMiss = QStringLiteral("×");

constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kLogColumns = 8;
enum LogColumn { Guess = 2, Target = 3, Hit = 4, MeasuredMs = 7 };

QByteArrayView withoutBom(QByteArrayView bytes) {
    return bytes.startsWith(kUtf8Bom) ? bytes.sliced(kUtf8Bom.size()) : bytes;
}

bool isTrialLog(QByteArrayView bytes) {
    const QByteArrayView text = withoutBom(bytes);
    const QByteArrayView header(kTrialLogHeader);
    if (!text.startsWith(header))
        return false;
    const QByteArrayView rest = text.sliced(header.size());
    return rest.isEmpty() || rest.startsWith('\n') || rest.startsWith("\r\n");
}

// A results file's first item is the trial count: its label opens the file.
bool looksLikeResultsFile(const QString& text) {
    return text.startsWith(QStringLiteral("試行数"));
}

// Why a log's line cannot be a trial, or empty when it can; fills `mark` and `ms` when it can.
QString parseTrialLine(QByteArrayView line, QString& mark, double& ms) {
    const QList<QByteArray> fields = line.toByteArray().split(',');
    if (fields.size() != kLogColumns)
        return QStringLiteral("項目が %1 個あります（%2 個のはずです）。")
            .arg(fields.size())
            .arg(kLogColumns);
    const QString guess = QString::fromUtf8(fields[Guess]);
    const QString target = QString::fromUtf8(fields[Target]);
    for (const QString& symbol : {guess, target}) {
        if (symbol != kHit && symbol != kMiss)
            return QStringLiteral("予想と的は ○ か × のはずですが「%1」です。").arg(symbol);
    }
    const QByteArray& hit = fields[Hit];
    if (hit != "1" && hit != "0")
        return QStringLiteral("hit は 1 か 0 のはずですが「%1」です。").arg(QString::fromUtf8(hit));
    if ((hit == "1") != (guess == target))
        return QStringLiteral("hit が予想と的の組み合わせと合いません。");
    bool ok = false;
    ms = fields[MeasuredMs].toDouble(&ok);
    if (!ok || !std::isfinite(ms))
        return QStringLiteral("measured_reaction_ms が数ではありません。");
    mark = hit == "1" ? kHit : kMiss;
    return {};
}

std::optional<double> mean(double sum, qint64 count) {
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

} // namespace

std::vector<Input> expandInputs(const QStringList& paths) {
    std::vector<Input> inputs;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            inputs.push_back({path, false});
            continue;
        }
        QStringList found;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        std::sort(found.begin(), found.end());
        for (const QString& file : found)
            inputs.push_back({file, true});
    }
    return inputs;
}

FileRecord parseTrialLog(QByteArrayView bytes) {
    FileRecord record;
    record.kind = SourceKind::TrialLog;
    const QList<QByteArray> lines = withoutBom(bytes).toByteArray().split('\n');
    // split() leaves an empty last piece after a final line end; any other last piece is a line
    // the crash cut off, or the last line of a log whose writer added no line end.
    const bool lastLineEnded = lines.last().isEmpty();
    const qsizetype lineCount = lastLineEnded ? lines.size() - 1 : lines.size();

    double hitSum = 0, missSum = 0;
    qint64 hitCount = 0, missCount = 0;
    for (qsizetype i = 1; i < lineCount; ++i) {
        QByteArrayView line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        QString mark;
        double ms = 0;
        const QString why = parseTrialLine(line, mark, ms);
        if (!why.isEmpty()) {
            if (i == lineCount - 1 && !lastLineEnded)
                break; // cut short while being written
            FileRecord unreadable;
            unreadable.kind = SourceKind::TrialLog;
            unreadable.reason = QStringLiteral("%1 行目が読めません: %2").arg(i + 1).arg(why);
            return unreadable;
        }
        record.marks += mark;
        if (mark == kHit) {
            hitSum += ms;
            ++hitCount;
        } else {
            missSum += ms;
            ++missCount;
        }
    }
    if (record.marks.isEmpty()) {
        record.reason = QStringLiteral("試行の行がありません。");
        return record;
    }
    record.ok = true;
    record.meanHitReactionMs = mean(hitSum, hitCount);
    record.meanMissReactionMs = mean(missSum, missCount);
    return record;
}

FileRecord readRecord(const Input& input) {
    const platform::FileContents contents = results::readResultsFile(input.path);
    if (!contents.ok) {
        FileRecord record;
        record.reason = contents.reason;
        return record;
    }
    if (isTrialLog(contents.bytes))
        return parseTrialLog(contents.bytes);

    FileRecord record;
    // Decoded as the graph window decodes it: byte-order marks and UTF-8 from editors honoured.
    const QString text = results::decodeResultsText(contents.bytes);
    const bool resultsLike = looksLikeResultsFile(text);
    if (input.fromFolder && !resultsLike) {
        record.recognised = false;
        return record;
    }
    // A file named on its own is read for marks even if its first line was edited away.
    record.marks = results::extractMarks(text);
    if (record.marks.isEmpty()) {
        if (contents.bytes.isEmpty())
            record.reason = QStringLiteral("ファイルが空です。");
        else if (resultsLike)
            record.reason = QStringLiteral("記録（○×）がありません。");
        else
            record.reason = QStringLiteral("結果ファイルでも試行ログでもありません。");
        return record;
    }
    record.ok = true;
    return record;
}

} // namespace esp::analyze
