/*
 * Turns a finished Analysis into three reports: a column-aligned text table for a terminal, a CSV
 * and a JSON document, plus the lines of notices and software they share. All three walk
 * analysis.files in order and branch on each file's fate: Unreadable files give their reason,
 * files left out give why (and the file they match through sameAs), counted files give their
 * figures, then the confirmatory plan's sessions and looks and the pooled figures follow. Figures
 * meant for machines go through fullNumberText, and figures meant for people go through
 * shortNumberText and magnitudeText. Text from files passes through platform::shownText first:
 * control characters are shown escaped for the terminal, and stray bytes for CSV and JSON.
 */
#include "analyze/writers.h"

#include "journal/journalformat.h"
#include "platform/filename.h"
#include "results/resultsformat.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace esp::analyze {

namespace {

// Figures a long double holds to full precision are written from their value; the rest from
// their logarithm.
constexpr long double kLeastExact = 1e-4900L;
constexpr long double kMostExact = 1e4900L;

// Writes a long double in the general format with `digits` significant digits; end.ptr marks where
// the text stops. With 17 digits a value such as 1e-400 becomes "1e-400". The 64-character buffer
// holds 17 digits, a sign, a point and a four-digit exponent with room left over.
QString charsText(long double value, int digits) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

// True for zero and for magnitudes from the smallest normal double up to the largest double. A
// value in the subnormal range, such as 1e-310, counts as not fitting, so it is written from the
// long double. NaN fails both comparisons and also counts as not fitting.
bool fitsDouble(long double value) {
    const long double magnitude = std::fabs(value);
    return magnitude == 0 || (magnitude >= std::numeric_limits<double>::min() &&
                              magnitude <= std::numeric_limits<double>::max());
}

// "m.mmme±x" from a base-10 logarithm, for figures beyond every floating-point range.
QString scientificFromLog10(long double log10, int digits) {
    // Splits the logarithm into a whole exponent and a mantissa in [1, 10), then rounds the
    // mantissa to `digits` significant figures. For example, log10 = -5000.3 with 4 digits gives
    // exponent -5001 and mantissa 10^0.7 ≈ 5.0119, which rounds to 5.012 and is written
    // "5.012e-5001".
    long double exponent = std::floor(log10);
    long double mantissa = std::pow(10.0L, log10 - exponent);
    const long double scale = std::pow(10.0L, digits - 1);
    mantissa = std::round(mantissa * scale) / scale;
    // Rounding can carry the mantissa up to 10. For example, 9.9996 at 4 digits becomes 10.000,
    // which is rewritten as 1.000 with the exponent one higher, so the text never reads
    // "10.000e…".
    if (mantissa >= 10) {
        mantissa /= 10;
        exponent += 1;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lfe%+.0Lf", digits - 1, mantissa, exponent);
    return QString::fromLatin1(buffer);
}

// Always exactly three decimals, so a rate of 0.25 reads "0.250" and the column lines up.
QString rateText(double value) {
    return QString::number(value, 'f', 3);
}

// Both bounds go through boundText, so the interval's ends are shown as "0" and "1" when clamped,
// and in scientific form or with extra decimals near the ends.
QString intervalText(const Figures& f) {
    return QStringLiteral("%1–%2").arg(boundText(f.ciLow), boundText(f.ciHigh));
}

// Mean reaction time in whole milliseconds, or "-" when the record has none.
QString msText(const std::optional<double>& ms) {
    return ms ? QString::number(*ms, 'f', 0) : QStringLiteral("-");
}

QString kindText(SourceKind kind) {
    return kind == SourceKind::TrialLog ? QStringLiteral("ログ") : QStringLiteral("結果");
}

// Stable English keys for the CSV "counted" column and the JSON "reason" field. OtherPlan, and any
// value outside the listed cases, falls through to the return after the switch. chainKey and
// sessionUseKey below follow the same pattern.
QString fateKey(Fate fate) {
    switch (fate) {
    case Fate::Counted:
        return QStringLiteral("counted");
    case Fate::Unreadable:
        return QStringLiteral("unreadable");
    case Fate::SameFile:
        return QStringLiteral("same-file");
    case Fate::Copy:
        return QStringLiteral("copy");
    case Fate::Merged:
        return QStringLiteral("merged");
    case Fate::Overlap:
        return QStringLiteral("overlap");
    case Fate::Disagrees:
        return QStringLiteral("disagrees");
    case Fate::TestRun:
        return QStringLiteral("test-run");
    case Fate::OtherPlan:
        break;
    }
    return QStringLiteral("other-plan");
}

QString chainKey(ChainState chain) {
    switch (chain) {
    case ChainState::None:
        return QStringLiteral("none");
    case ChainState::Ok:
        return QStringLiteral("ok");
    case ChainState::Broken:
        break;
    }
    return QStringLiteral("broken");
}

QString sessionUseKey(SessionUse use) {
    switch (use) {
    case SessionUse::Counted:
        return QStringLiteral("counted");
    case SessionUse::Incomplete:
        return QStringLiteral("incomplete");
    case SessionUse::AfterStop:
        break;
    }
    return QStringLiteral("after-stop");
}

// Under a fixed stopping rule, the after-stop text names the planned number of sessions. Under any
// other rule it just says the session came after the stop.
QString sessionUseText(const Confirmatory& c, SessionUse use) {
    switch (use) {
    case SessionUse::Counted:
        return QStringLiteral("数えた");
    case SessionUse::Incomplete:
        return QStringLiteral("未完了（数えません）");
    case SessionUse::AfterStop:
        break;
    }
    return c.plan.stopping.kind == plan::StoppingRule::Kind::Fixed
               ? QStringLiteral("計画の %1 セッションの後（数えません）")
                     .arg(c.plan.stopping.sessions)
               : QStringLiteral("止めた後（数えません）");
}

// Why a file is not counted, naming the file it goes with.
QString leftOutText(const Analysis& analysis, const FileAnalysis& file) {
    // A negative sameAs means the file matches no other file, and the reason stands alone.
    // Otherwise sameAs is an index into analysis.files, and that file's path follows the reason in
    // parentheses. The index must be inside the list.
    if (file.sameAs < 0)
        return file.why;
    return QStringLiteral("%1（%2）").arg(file.why, analysis.files[std::size_t(file.sameAs)].path);
}

// Only a count the header actually states can disagree. A header with 100 trials and no hit count,
// against a record of 100 trials, agrees.
bool headerDisagrees(const FileRecord& r) {
    return (r.headerTrials && *r.headerTrials != r.trials) ||
           (r.headerHits && *r.headerHits != r.hits);
}

// A count the header leaves out is shown as "?". The two record counts are filled in by separate
// arg calls after the two header texts.
QString headerText(const FileRecord& r) {
    const auto stated = [](const std::optional<qint64>& n) {
        return n ? QString::number(*n) : QStringLiteral("?");
    };
    return QStringLiteral("結果の行は %1 試行・%2 的中ですが、記録は %3 試行・%4 的中です"
                          "（記録の試行で計算しました）。")
        .arg(stated(r.headerTrials), stated(r.headerHits))
        .arg(r.trials)
        .arg(r.hits);
}

// A CSV cell as the journal writes its fields (RFC 4180 quoting): text from outside that a
// spreadsheet would take for a formula gets a ' in front; figures never do ("-1.83" is a number).
// A byte of a name that is not UTF-8 is written as "\xHH".
QString csvField(const QString& value, bool text) {
    // `text` decides whether journal::field guards the cell against being read as a formula. Stray
    // bytes in a name are first made visible as "\xHH", so the cell stays valid UTF-8.
    return QString::fromUtf8(
        journal::field(platform::shownText(value, platform::Shown::StrayBytes), text));
}

// A JSON string: valid UTF-8 whatever the name held (a byte that is not UTF-8 as "\xHH"), its
// control characters escaped as JSON escapes them.
QString jsonString(const QString& value) {
    const QString text = platform::shownText(value, platform::Shown::StrayBytes);
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// JSON readers hold numbers as doubles (and some refuse any other), so JSON gets the double
// nearest to each figure, or null where the figure lies beyond a double: never a 0 or an
// infinity that the figure is not. Its log10_ twin is always there.
QString jsonNumber(long double value) {
    // Gives null for infinities, NaN, values outside the double's normal range (subnormals
    // included), and also for an exact zero. Any other value is written as the shortest text of
    // the nearest double.
    if (!std::isfinite(value) || !fitsDouble(value) || (value == 0))
        return QStringLiteral("null");
    return fullNumberText(static_cast<double>(value));
}

// The Magnitude's own asDouble decides. Where it gives no double, JSON gets null and the log10_
// field beside it carries the figure.
QString jsonMagnitude(const Magnitude& m) {
    const std::optional<double> d = m.asDouble();
    return d ? fullNumberText(*d) : QStringLiteral("null");
}

QString jsonInterval(const Figures& f) {
    // The bounds are doubles; 0 and 1 here are exact.
    return QStringLiteral("[%1, %2]").arg(fullNumberText(f.ciLow), fullNumberText(f.ciHigh));
}

// The double text where asDouble gives one. Otherwise the 12-significant-digit text from
// magnitudeText, so the cell still holds a number even where the figure lies beyond a double.
QString csvMagnitude(const Magnitude& m) {
    if (const std::optional<double> d = m.asDouble())
        return fullNumberText(*d);
    return magnitudeText(m, 12);
}

// An absent count leaves the CSV cell empty instead of writing a placeholder.
QString csvOptional(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QString();
}

// Cells as a terminal shows them: a control character from a file's name (ESC, a line break)
// written as "\xHH", so that it can neither act on the terminal nor break the columns.
std::vector<QStringList> shownCells(std::vector<QStringList> rows) {
    // Takes the rows by value and rewrites each cell of that copy, so the caller's rows are left
    // unchanged.
    for (QStringList& row : rows) {
        for (QString& cell : row)
            cell = platform::shownText(cell, platform::Shown::Controls);
    }
    return rows;
}

} // namespace

// Rows may differ in length: the widths grow to the longest row, and each column is as wide as its
// widest cell as results::columnWidth measures it. Column indices in `left` are padded after the
// text; all others are padded before. For example, a right-aligned column holding "12" and "3"
// writes " 3". Columns are separated by two spaces.
QString alignedTable(const std::vector<QStringList>& cells, std::initializer_list<qsizetype> left) {
    const std::vector<QStringList> rows = shownCells(cells);
    std::vector<int> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), std::size_t(row.size())), 0);
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], results::columnWidth(row[i]));
    }
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Never negative, since each width is the maximum over these same rows.
            const QString fill(widths[std::size_t(i)] - results::columnWidth(row[i]), u' ');
            if (i > 0)
                line += QStringLiteral("  ");
            line += std::find(left.begin(), left.end(), i) != left.end() ? row[i] + fill
                                                                         : fill + row[i];
        }
        // Trailing padding is dropped, so a left-aligned last column adds no spaces at the end of
        // the line. Spaces at the end of that cell's own text go too.
        while (line.endsWith(u' '))
            line.chop(1);
        out += line + u'\n';
    }
    return out;
}

// Seven cells in the order of the text table's columns after file and kind: trials, hits, rate,
// interval, window p, planned p and BF10.
QStringList figureCells(const Figures& f) {
    return {QString::number(f.trials), QString::number(f.hits),     rateText(f.hitRate),
            intervalText(f),           windowFigureText(f.pNormal), magnitudeText(f.pPlanned, 4),
            magnitudeText(f.bf10, 4)};
}

// Infinity is handled first because fitsDouble rejects it. Without a precision, to_chars gives the
// shortest text that reads back as the same double: 0.1 gives "0.1". Values outside the double's
// range, such as 1e-400, keep 17 significant digits of the long double.
QString fullNumberText(long double value) {
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (fitsDouble(value)) {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
        return QString::fromLatin1(buffer, end.ptr - buffer);
    }
    return charsText(value, 17);
}

// Zero is written "0" and not "0.000". Other values have four significant figures, and the '#'
// flag keeps the point and trailing zeros: 0.1 gives "0.1000", and 12346 gives "1.235e+04".
QString shortNumberText(long double value) {
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0)
        return QStringLiteral("0");
    // Trailing zeros kept, so that a column of figures reads evenly: "0.1000", not "0.1".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%#.4Lg", value);
    return QString::fromLatin1(buffer);
}

// Strictly between the two bounds, the value itself is printed with `digits` significant figures.
// Outside them, including a value that has reached zero, the text is built from the Magnitude's ln
// divided by ln 10. For example, ln = -11513.7 gives a log10 of about -5000.3.
QString magnitudeText(const Magnitude& m, int digits) {
    if (m.value > kLeastExact && m.value < kMostExact) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%#.*Lg", digits, m.value);
        return QString::fromLatin1(buffer);
    }
    return scientificFromLog10(m.ln / std::log(10.0L), digits);
}

// A window p that has reached zero or below is shown as "< 4.941e-324", which is the smallest
// positive double at four significant figures, and not as a false 0.
QString windowFigureText(double p) {
    if (p > 0)
        return shortNumberText(p);
    return QStringLiteral("< %1").arg(shortNumberText(std::numeric_limits<double>::denorm_min()));
}

// Bounds at or past the ends are written "0" and "1", and bounds below 0.001 in scientific form
// (0.00012345 gives "1.235e-04"). Near 1 the decimals grow so that the gap to 1 stays visible:
// 0.99995 has rest 5e-5, ceil(4.30) + 2 = 7 decimals, giving "0.9999500". Any other bound gets
// three decimals.
QString boundText(double bound) {
    if (bound <= 0)
        return QStringLiteral("0");
    if (bound >= 1)
        return QStringLiteral("1");
    if (bound < 0.001)
        return QString::number(bound, 'e', 3);
    const double rest = 1 - bound;
    const int decimals = rest < 0.001 ? int(std::ceil(-std::log10(rest))) + 2 : 3;
    return QString::number(bound, 'f', decimals);
}

// Japanese and English labels for the direction chosen before the data. TwoSided, and any other
// value, falls through to the two-sided label.
QString directionText(Direction direction) {
    switch (direction) {
    case Direction::Above:
        return QStringLiteral("上側（偶然より多く当たる）/ above");
    case Direction::Below:
        return QStringLiteral("下側（偶然より少なく当たる）/ below");
    case Direction::TwoSided:
        break;
    }
    return QStringLiteral("両側（どちらかに偏る）/ two-sided");
}

// Empty when no plan applies. When the conclusion is anything but Continue, looks must hold at
// least one entry, because the stopping figure comes from its last element: p under a fixed rule,
// BF10 under any other rule.
QStringList confirmatoryLines(const Analysis& analysis) {
    if (!analysis.confirmatory)
        return {};
    const Confirmatory& c = *analysis.confirmatory;
    const RuleOutcome& o = c.outcome;
    const QString side = stats::sideText(analysis.direction);
    QStringList lines;
    lines.append(QStringLiteral("計画 / plan: %1").arg(planSummary(c.plan)));

    QString conclusion;
    if (o.conclusion == Decision::Continue) {
        // Completed sessions are the plan's sessions minus the incomplete ones. For example, 7
        // sessions with 2 incomplete gives 5.
        const int complete = int(c.sessions.size()) - c.incomplete;
        conclusion = QStringLiteral("まだ止まっていません（完了したセッション %1、次に見るのは %2 "
                                    "セッションそろったとき）/ not stopped yet")
                         .arg(complete)
                         .arg(o.nextLook);
    } else {
        const Look& last = o.looks.back();
        const QString figure =
            c.plan.stopping.kind == plan::StoppingRule::Kind::Fixed
                ? QStringLiteral("p(%1) = %2").arg(side, magnitudeText(last.pPlanned, 4))
                : QStringLiteral("BF10(%1) = %2").arg(side, magnitudeText(last.bf10, 4));
        conclusion = QStringLiteral("%1 回目の見た時点（%2 セッション）で止まりました: %3（%4）")
                         .arg(o.looks.size())
                         .arg(last.sessions)
                         .arg(decisionText(o.conclusion), figure);
    }
    lines.append(QStringLiteral("結論 / conclusion: ") + conclusion);

    if (!o.looks.empty()) {
        lines.append(QStringLiteral("見た時点 / looks:"));
        std::vector<QStringList> rows = {
            {QStringLiteral("セッション数"), QStringLiteral("試行数"), QStringLiteral("的中数"),
             QStringLiteral("BF10(%1)").arg(side), QStringLiteral("p(%1)").arg(side),
             QStringLiteral("判断")}};
        for (const Look& look : o.looks)
            rows.push_back({QString::number(look.sessions), QString::number(look.trials),
                            QString::number(look.hits), magnitudeText(look.bf10, 4),
                            magnitudeText(look.pPlanned, 4), decisionText(look.decision)});
        // The decision reads from the left, after the figures.
        const QString table = alignedTable(rows, {5});
        for (const QString& line : table.split(u'\n', Qt::SkipEmptyParts))
            lines.append(QStringLiteral("  ") + line);
    }

    lines.append(QStringLiteral("セッション（実行した順）/ sessions in the order run:"));
    if (c.sessions.empty()) {
        lines.append(QStringLiteral("  この計画のセッションはありません。/ none under this plan."));
    } else {
        std::vector<QStringList> rows = {{QStringLiteral("順"), QStringLiteral("ファイル"),
                                          QStringLiteral("実行の開始"),
                                          QStringLiteral("セッション"), QStringLiteral("試行数"),
                                          QStringLiteral("的中数"), QStringLiteral("扱い")}};
        // Numbered from 1 in the order the sessions are held, which the heading calls the order
        // they were run.
        int order = 0;
        for (const PlannedSession& s : c.sessions) {
            const FileAnalysis& file = analysis.files[std::size_t(s.file)];
            rows.push_back({QString::number(++order), file.path, file.record.runStart,
                            QString::number(s.record.session), QString::number(s.record.trials),
                            QString::number(s.record.hits), sessionUseText(c, s.use)});
        }
        // Number, file and start to the left; the counts to the right; the use after them.
        const QString table = alignedTable(rows, {1, 2, 6});
        for (const QString& line : table.split(u'\n', Qt::SkipEmptyParts))
            lines.append(QStringLiteral("  ") + line);
    }
    // Both %1 markers take the same count, once for each language, and %2 is the plan's trials per
    // session.
    if (c.incomplete > 0)
        lines.append(QStringLiteral("未完了のセッション %1 個（%2 試行でないもの）は数えません。/ "
                                    "incomplete sessions, not counted: %1")
                         .arg(c.incomplete)
                         .arg(c.plan.trialsPerSession));
    // The first arg chooses the phrase for the rule kind. Both %2 markers then take the after-stop
    // count.
    if (c.afterStop > 0)
        lines.append(QStringLiteral("%1のセッション %2 個は示すだけで数えません。/ sessions run "
                                    "after the stop, shown and not counted: %2")
                         .arg(c.plan.stopping.kind == plan::StoppingRule::Kind::Fixed
                                  ? QStringLiteral("計画の数より後")
                                  : QStringLiteral("止めた後"))
                         .arg(c.afterStop));
    return lines;
}

// Under a plan, the pooled row is labelled with the number of sessions the rule counted. Otherwise
// it reads "全体".
QString pooledLabel(const Analysis& analysis) {
    if (!analysis.confirmatory)
        return QStringLiteral("全体");
    return QStringLiteral("計画の %1 セッション").arg(analysis.confirmatory->outcome.counted);
}

// Needs analysis.pooled to be set. The counted scores are named sessions under a plan and files
// otherwise, and p is written to four figures whatever its size.
QString stoufferLine(const Analysis& analysis) {
    const Combined& s = analysis.pooled->stouffer;
    return QStringLiteral("Stouffer の z = %1（%2 %3）、%4の確率 p = %5")
        .arg(shortNumberText(s.z))
        .arg(s.scores)
        .arg(analysis.confirmatory ? QStringLiteral("セッション") : QStringLiteral("ファイル"),
             stats::sideText(analysis.direction), magnitudeText(s.p, 4));
}

QString caveatLine() {
    return QStringLiteral(
        "注意: p 値は試行数と向きを前もって決めたときだけ意味があり（よい成績で打ち切ると無意味）、"
        "BF10 "
        "は打ち切りに左右されにくく、全体の値は各ファイルが別々の被験者であることを前提とします。");
}

// Only counted and unreadable files give notes, and a header mismatch is reported only when the
// record was read. Linked folders count as skipped only when links were not followed. When they
// were followed, they are taken out of the total and get a line of their own, so the first line
// can be missing while the second is present.
QStringList noticeLines(const Analysis& analysis) {
    QStringList lines;
    for (const FileAnalysis& file : analysis.files) {
        if (file.fate != Fate::Counted && file.fate != Fate::Unreadable)
            continue;
        if (file.record.ok && headerDisagrees(file.record))
            lines.append(file.path + QStringLiteral(": ") + headerText(file.record));
        for (const QString& note : file.record.notes)
            lines.append(file.path + QStringLiteral(": ") + note);
    }
    const Skipped& s = analysis.skipped;
    if (s.total() > 0) {
        QStringList parts;
        if (s.hidden)
            parts << QStringLiteral("隠しファイル・フォルダ %1").arg(s.hidden);
        if (s.backups)
            parts << QStringLiteral("編集ソフトの控え %1").arg(s.backups);
        if (s.temporaries)
            parts << QStringLiteral("書きかけの一時ファイル %1").arg(s.temporaries);
        if (s.linkedFolders && !s.linksFollowed)
            parts << QStringLiteral("フォルダへのリンク %1").arg(s.linkedFolders);
        if (!parts.isEmpty())
            lines.append(QStringLiteral("フォルダの中で %1 個を読みませんでした: %2"
                                        "（--all ですべて読みます）。")
                             .arg(s.total() - (s.linksFollowed ? s.linkedFolders : 0))
                             .arg(parts.join(QStringLiteral("、"))));
        if (s.linkedFolders && s.linksFollowed)
            lines.append(QStringLiteral("読んだフォルダへのリンク %1 個はたどりませんでした（同じ"
                                        "フォルダを二度読まないため）。")
                             .arg(s.linkedFolders));
    }
    return lines;
}

// Only trial logs are listed. A log without a software record appears only when its journal format
// is above 0, and the heading is added only when at least one line exists.
QStringList softwareLines(const Analysis& analysis) {
    QStringList lines;
    for (const FileAnalysis& file : analysis.files) {
        const FileRecord& r = file.record;
        if (r.kind != SourceKind::TrialLog)
            continue;
        if (!r.software) {
            if (r.journalFormat > 0)
                lines.append(QStringLiteral("  %1: 記録なし（ソフトウェアを記録する前の形式 %2）")
                                 .arg(file.path, QString::number(r.journalFormat)));
            continue;
        }
        const journal::Software& s = *r.software;
        const auto known = [](const QString& text) {
            return text.isEmpty() ? QStringLiteral("不明") : text;
        };
        QString line = QStringLiteral("  %1: esptest %2、コミット %3、実行ファイルの SHA-256 %4")
                           .arg(file.path, known(s.version), known(s.commit), known(s.sha256));
        // A test run also names its test settings after the hashes.
        if (s.testRun())
            line += QStringLiteral("、テストの設定 %1（テストの実行）").arg(s.testSettings);
        lines.append(line);
    }
    if (!lines.isEmpty())
        lines.prepend(QStringLiteral("記録したソフトウェア / software:"));
    return lines;
}

// Builds every row's cells first, escapes them, measures widths once, and then writes each line
// straight into one string. A counted file's row has all eleven cells, while an unreadable or
// left-out file has two. The pooled row fills the kind and reaction-time cells with empty text.
QString textReport(const Analysis& analysis) {
    const QString side = stats::sideText(analysis.direction);
    const QStringList headings = {QStringLiteral("ファイル"),
                                  QStringLiteral("種類"),
                                  QStringLiteral("試行数"),
                                  QStringLiteral("的中数"),
                                  QStringLiteral("的中率"),
                                  QStringLiteral("95%信頼区間"),
                                  QStringLiteral("画面の率"),
                                  QStringLiteral("p(%1)").arg(side),
                                  QStringLiteral("BF10(%1)").arg(side),
                                  QStringLiteral("反応ms(当たり)"),
                                  QStringLiteral("反応ms(はずれ)")};

    // Rows of cells; a file not counted has its name and the reason only.
    std::vector<QStringList> rows;
    for (const FileAnalysis& file : analysis.files) {
        if (file.fate == Fate::Unreadable) {
            rows.push_back({file.path, QStringLiteral("読めません: ") + file.record.reason});
            continue;
        }
        if (file.fate != Fate::Counted) {
            rows.push_back(
                {file.path, QStringLiteral("数えません: ") + leftOutText(analysis, file)});
            continue;
        }
        QStringList cells = {file.path, kindText(file.record.kind)};
        cells += figureCells(file.figures);
        if (file.record.kind == SourceKind::TrialLog)
            cells +=
                {msText(file.record.meanHitReactionMs), msText(file.record.meanMissReactionMs)};
        else
            cells += {QStringLiteral("-"), QStringLiteral("-")};
        rows.push_back(cells);
    }
    if (analysis.pooled) {
        QStringList cells = {pooledLabel(analysis), QString()};
        cells += figureCells(analysis.pooled->figures);
        cells += {QString(), QString()};
        rows.push_back(cells);
    }

    rows = shownCells(rows);
    // Each cell's width once; then every line written straight into the text.
    std::vector<std::vector<int>> cellWidths(rows.size());
    std::vector<int> widths;
    for (const QString& heading : headings)
        widths.push_back(results::columnWidth(heading));
    // Each row's cell widths are kept, so line() does not measure again. Only full rows widen the
    // columns: a two-cell row's long reason would otherwise stretch the second column for every
    // file.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const QString& cell : rows[r])
            cellWidths[r].push_back(results::columnWidth(cell));
        if (rows[r].size() != headings.size())
            continue; // a reason runs on past the columns
        for (qsizetype i = 0; i < rows[r].size(); ++i)
            widths[std::size_t(i)] =
                std::max(widths[std::size_t(i)], cellWidths[r][std::size_t(i)]);
    }
    // Each column adds its width plus two for the separator. The dashed rule below the headings is
    // total minus 2 long, which matches the width of a full line.
    int total = 0;
    for (int w : widths)
        total += w + 2;

    QString out;
    out.reserve(qsizetype(rows.size() + 4) * (total + 16));
    // The first two columns are left-aligned and the rest right-aligned. A left-aligned last cell,
    // as in a two-cell reason row, is never padded. fill is kept at 0 or above because a reason
    // can be wider than its column.
    const auto line = [&](const QStringList& cells, const std::vector<int>& own) {
        const qsizetype start = out.size();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const auto column = std::size_t(i);
            if (i > 0)
                out += QLatin1String("  ");
            const bool last = i + 1 == cells.size();
            const int fill = std::max(0, widths[column] - own[column]);
            if (i < 2) { // left-aligned; the last cell is not padded
                out += cells[i];
                if (!last)
                    out += QString(fill, QLatin1Char(' '));
            } else {
                out += QString(fill, QLatin1Char(' '));
                out += cells[i];
            }
        }
        while (out.size() > start && out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        out += QLatin1Char('\n');
    };

    out += analysisHeading(analysis.confirmatory) + u'\n';
    out += QStringLiteral("向き（データの前に決めたもの）: %1\n")
               .arg(directionText(analysis.direction));
    std::vector<int> headingWidths;
    for (const QString& heading : headings)
        headingWidths.push_back(results::columnWidth(heading));
    line(headings, headingWidths);
    out += QString(total - 2, QLatin1Char('-')) + QLatin1Char('\n');
    for (std::size_t r = 0; r < rows.size(); ++r)
        line(rows[r], cellWidths[r]);
    if (analysis.pooled) {
        out += stoufferLine(analysis) + u'\n';
    } else if (analysis.confirmatory) {
        out += QStringLiteral("この計画で数えるセッションがありません。\n");
    } else {
        out += QStringLiteral("数えられるファイルがありません。\n");
    }
    // Blocks of lines after the table, each after a blank line, and the caveat after another.
    bool blocks = false;
    // Each non-empty block comes after a blank line. If any block was written, one more blank line
    // separates them from the closing caveat.
    for (const QStringList& block :
         {confirmatoryLines(analysis), noticeLines(analysis), softwareLines(analysis)}) {
        if (block.isEmpty())
            continue;
        out += u'\n' + block.join(u'\n') + u'\n';
        blocks = true;
    }
    if (blocks)
        out += u'\n';
    out += caveatLine() + QLatin1Char('\n');
    return out;
}

// Each output row is a Line whose cells are set by column name. Lines come in this order: the
// column names, one heading row, a row for each file, then each planned session and each look,
// then the pooled row. Lines end in "\r\n", and three fixed bytes come before the UTF-8 text.
QByteArray csvReport(const Analysis& analysis) {
    static const QStringList columns = {
        QStringLiteral("row"),
        QStringLiteral("file"),
        QStringLiteral("kind"),
        QStringLiteral("counted"),
        QStringLiteral("trials"),
        QStringLiteral("hits"),
        QStringLiteral("hit_rate"),
        QStringLiteral("ci95_low"),
        QStringLiteral("ci95_high"),
        QStringLiteral("p_normal"),
        QStringLiteral("direction"),
        QStringLiteral("p_planned"),
        QStringLiteral("p_above"),
        QStringLiteral("p_below"),
        QStringLiteral("p_two_sided"),
        QStringLiteral("log10_p_planned"),
        QStringLiteral("bf10"),
        QStringLiteral("log10_bf10"),
        QStringLiteral("mean_hit_reaction_ms"),
        QStringLiteral("mean_miss_reaction_ms"),
        QStringLiteral("header_trials"),
        QStringLiteral("header_hits"),
        QStringLiteral("header_agrees"),
        QStringLiteral("cut"),
        QStringLiteral("stouffer_z"),
        QStringLiteral("p_stouffer"),
        QStringLiteral("log10_p_stouffer"),
        QStringLiteral("chain"),
        QStringLiteral("chain_line"),
        QStringLiteral("plan"),
        QStringLiteral("run"),
        QStringLiteral("session"),
        QStringLiteral("sessions"),
        QStringLiteral("status"),
        QStringLiteral("note"),
        QStringLiteral("error"),
        QStringLiteral("version"),
        QStringLiteral("commit"),
        QStringLiteral("sha256"),
        QStringLiteral("test_run"),
        QStringLiteral("test_settings"),
    };
    // The columns of figures: everything else is text, some of it from outside.
    static const QStringList numeric = {
        QStringLiteral("trials"),
        QStringLiteral("hits"),
        QStringLiteral("hit_rate"),
        QStringLiteral("ci95_low"),
        QStringLiteral("ci95_high"),
        QStringLiteral("p_normal"),
        QStringLiteral("p_planned"),
        QStringLiteral("p_above"),
        QStringLiteral("p_below"),
        QStringLiteral("p_two_sided"),
        QStringLiteral("log10_p_planned"),
        QStringLiteral("bf10"),
        QStringLiteral("log10_bf10"),
        QStringLiteral("mean_hit_reaction_ms"),
        QStringLiteral("mean_miss_reaction_ms"),
        QStringLiteral("header_trials"),
        QStringLiteral("header_hits"),
        QStringLiteral("stouffer_z"),
        QStringLiteral("p_stouffer"),
        QStringLiteral("log10_p_stouffer"),
        QStringLiteral("chain_line"),
        QStringLiteral("session"),
        QStringLiteral("sessions"),
    };
    // One line: cells by column name, the rest empty.
    class Line {
    public:
        // Every line starts with all columns empty and its kind in "row". set looks the column up
        // by name, and the name must be among columns.
        explicit Line(const QString& kind) : m_cells(columns.size()) { set("row", kind); }
        void set(const char* column, const QString& value) {
            const qsizetype at = columns.indexOf(QLatin1String(column));
            Q_ASSERT(at >= 0);
            // Built once on the first call. It runs parallel to columns, marking the numeric
            // columns whose cells journal::field writes without the formula guard.
            static const std::vector<bool> figures = [] {
                std::vector<bool> isFigure;
                for (const QString& name : columns)
                    isFigure.push_back(numeric.contains(name));
                return isFigure;
            }();
            m_cells[at] = csvField(value, !figures[std::size_t(at)]);
        }
        QString text() const { return m_cells.join(u','); }

    private:
        QStringList m_cells;
    };
    const QString direction = directionKey(analysis.direction);
    // Shared by file rows and the pooled row. Each p and BF10 gets its exact-or-long text together
    // with a log10 column, so a figure beyond a double still has a plain number in the CSV.
    const auto figures = [&](Line& line, const Figures& f) {
        line.set("trials", QString::number(f.trials));
        line.set("hits", QString::number(f.hits));
        line.set("hit_rate", fullNumberText(f.hitRate));
        line.set("ci95_low", fullNumberText(f.ciLow));
        line.set("ci95_high", fullNumberText(f.ciHigh));
        // The window's figure where a double holds it; empty where it underflows (the exact p
        // and its log10_ column carry the figure): a column of numbers holds only numbers.
        line.set("p_normal", f.pNormal > 0 ? fullNumberText(f.pNormal) : QString());
        line.set("direction", direction);
        line.set("p_planned", csvMagnitude(f.pPlanned));
        line.set("p_above", csvMagnitude(f.pAbove));
        line.set("p_below", csvMagnitude(f.pBelow));
        line.set("p_two_sided", csvMagnitude(f.pTwoSided));
        line.set("log10_p_planned", fullNumberText(f.pPlanned.log10()));
        line.set("bf10", csvMagnitude(f.bf10));
        line.set("log10_bf10", fullNumberText(f.bf10.log10()));
    };
    const auto optionalMs = [](const std::optional<double>& ms) {
        return ms ? fullNumberText(*ms) : QString();
    };

    QStringList lines = {columns.join(u',')};
    // The heading first: what kind of analysis this is.
    Line heading(QStringLiteral("heading"));
    heading.set("file", analysisHeading(analysis.confirmatory));
    if (analysis.confirmatory)
        heading.set("plan", analysis.confirmatory->plan.identity);
    lines.append(heading.text());

    for (const FileAnalysis& file : analysis.files) {
        const FileRecord& r = file.record;
        Line line(QStringLiteral("file"));
        line.set("file", file.path);
        // The kind is left empty for a record that has a reason and was not read. Otherwise it is
        // "log" for a trial log and "results" for anything else.
        line.set("kind", !r.reason.isEmpty() && !r.ok     ? QString()
                         : r.kind == SourceKind::TrialLog ? QStringLiteral("log")
                                                          : QStringLiteral("results"));
        line.set("counted", fateKey(file.fate));
        line.set("chain", chainKey(r.chain));
        // The broken line's number is written only for a broken chain. Otherwise the cell stays
        // empty.
        if (r.chain == ChainState::Broken)
            line.set("chain_line", QString::number(r.chainLine));
        line.set("plan", r.plan);
        line.set("run", r.runId);
        if (r.software) {
            line.set("version", r.software->version);
            line.set("commit", r.software->commit);
            line.set("sha256", r.software->sha256);
            line.set("test_run",
                     r.software->testRun() ? QStringLiteral("yes") : QStringLiteral("no"));
            line.set("test_settings", r.software->testSettings);
        }
        // An unreadable file's row ends with its error: none of the figure, header or note cells
        // are filled.
        if (file.fate == Fate::Unreadable) {
            line.set("error", r.reason);
            lines.append(line.text());
            continue;
        }
        figures(line, file.figures);
        const bool results = r.kind == SourceKind::ResultsFile;
        QStringList notes = r.notes;
        // For a file left out, why it was left out comes first in the note, ahead of the record's
        // own notes, which are separated by " / ".
        if (file.fate != Fate::Counted)
            notes.prepend(leftOutText(analysis, file));
        line.set("mean_hit_reaction_ms", optionalMs(r.meanHitReactionMs));
        line.set("mean_miss_reaction_ms", optionalMs(r.meanMissReactionMs));
        line.set("header_trials", csvOptional(r.headerTrials));
        line.set("header_hits", csvOptional(r.headerHits));
        // Header agreement and cut apply only to results files. A trial log's row leaves both
        // cells empty.
        if (results) {
            line.set("header_agrees",
                     headerDisagrees(r) ? QStringLiteral("no") : QStringLiteral("yes"));
            line.set("cut", r.cut ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        if (!r.sessions.empty())
            line.set("sessions", QString::number(r.sessions.size()));
        line.set("note", notes.join(QStringLiteral(" / ")));
        lines.append(line.text());
    }
    if (analysis.confirmatory) {
        const Confirmatory& c = *analysis.confirmatory;
        // Session rows carry only the counts. The run start goes in "note", and the session's use
        // goes in "status".
        for (const PlannedSession& s : c.sessions) {
            const FileAnalysis& file = analysis.files[std::size_t(s.file)];
            Line line(QStringLiteral("session"));
            line.set("file", file.path);
            line.set("trials", QString::number(s.record.trials));
            line.set("hits", QString::number(s.record.hits));
            line.set("plan", c.plan.identity);
            line.set("run", file.record.runId);
            line.set("session", QString::number(s.record.session));
            line.set("status", sessionUseKey(s.use));
            line.set("note", file.record.runStart);
            lines.append(line.text());
        }
        for (const Look& look : c.outcome.looks) {
            Line line(QStringLiteral("look"));
            line.set("trials", QString::number(look.trials));
            line.set("hits", QString::number(look.hits));
            line.set("direction", direction);
            line.set("p_planned", csvMagnitude(look.pPlanned));
            line.set("log10_p_planned", fullNumberText(look.pPlanned.log10()));
            line.set("bf10", csvMagnitude(look.bf10));
            line.set("log10_bf10", fullNumberText(look.bf10.log10()));
            line.set("plan", c.plan.identity);
            line.set("sessions", QString::number(look.sessions));
            line.set("status", decisionKey(look.decision));
            lines.append(line.text());
        }
    }
    // The pooled row repeats the figure columns for the whole. Under a plan, it also adds the
    // counted sessions and the rule's conclusion.
    if (analysis.pooled) {
        const Pooled& p = *analysis.pooled;
        Line line(QStringLiteral("pooled"));
        figures(line, p.figures);
        line.set("stouffer_z", fullNumberText(p.stouffer.z));
        line.set("p_stouffer", csvMagnitude(p.stouffer.p));
        line.set("log10_p_stouffer", fullNumberText(p.stouffer.p.log10()));
        if (analysis.confirmatory) {
            const Confirmatory& c = *analysis.confirmatory;
            line.set("plan", c.plan.identity);
            line.set("sessions", QString::number(c.outcome.counted));
            line.set("status", decisionKey(c.outcome.conclusion));
        }
        lines.append(line.text());
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Builds the JSON as text with a fixed two-space indent. Each value is already JSON: strings come
// from jsonString, and numbers come from jsonNumber, jsonMagnitude or fullNumberText, with null
// for figures beyond a double. Counted files, files left out and unreadable files go into three
// separate arrays.
QByteArray jsonReport(const Analysis& analysis) {
    const QString direction = jsonString(directionKey(analysis.direction));
    // All the filled values are numbers or fixed keys, so splitting the fill over two arg calls
    // cannot meet a "%" from a file name.
    const auto figures = [&](const Figures& f) {
        return QStringLiteral("\"trials\": %1, \"hits\": %2, \"direction\": %3, "
                              "\"p_planned\": %4, \"p_above\": %5, \"p_below\": %6, "
                              "\"p_two_sided\": %7, \"log10_p_planned\": %8, \"bf10\": %9, "
                              "\"log10_bf10\": %10, \"ci95\": %11")
            .arg(QString::number(f.trials), QString::number(f.hits), direction,
                 jsonMagnitude(f.pPlanned), jsonMagnitude(f.pAbove), jsonMagnitude(f.pBelow),
                 jsonMagnitude(f.pTwoSided), fullNumberText(f.pPlanned.log10()),
                 jsonMagnitude(f.bf10))
            .arg(fullNumberText(f.bf10.log10()), jsonInterval(f));
    };
    const auto optionalNumber = [](const std::optional<qint64>& n) {
        return n ? QString::number(*n) : QStringLiteral("null");
    };
    const auto optionalText = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("null") : jsonString(text);
    };
    // What every file gets: its chain, the plan it was run under, and each session's end.
    const auto journalKeys = [&](const FileRecord& r) {
        QStringList sessions;
        for (const SessionRecord& s : r.sessions)
            sessions.append(
                QStringLiteral("{\"session\": %1, \"trials\": %2, \"hits\": %3, \"complete\": %4}")
                    .arg(s.session)
                    .arg(s.trials)
                    .arg(s.hits)
                    .arg(s.ended == SessionRecord::Ended::Open       ? QStringLiteral("null")
                         : s.ended == SessionRecord::Ended::Complete ? QStringLiteral("true")
                                                                     : QStringLiteral("false")));
        // The program that wrote a journal, where its format says.
        const QString software =
            r.software ? QStringLiteral("{\"version\": %1, \"commit\": %2, \"sha256\": %3}")
                             .arg(jsonString(r.software->version), jsonString(r.software->commit),
                                  jsonString(r.software->sha256))
                       : QStringLiteral("null");
        const QString testRun = !r.software             ? QStringLiteral("null")
                                : r.software->testRun() ? QStringLiteral("true")
                                                        : QStringLiteral("false");
        return QStringLiteral("\"chain\": %1, \"chain_line\": %2, \"plan\": %3, \"complete\": %4, "
                              "\"software\": %5, \"test_run\": %6, \"test_settings\": %7")
            .arg(jsonString(chainKey(r.chain)),
                 r.chain == ChainState::Broken ? QString::number(r.chainLine)
                                               : QStringLiteral("null"),
                 optionalText(r.plan),
                 r.plan.isEmpty() || !r.ok
                     ? QStringLiteral("null")
                     : QStringLiteral("[") + sessions.join(QStringLiteral(", ")) +
                           QStringLiteral("]"),
                 software, testRun,
                 r.software ? jsonString(r.software->testSettings) : QStringLiteral("null"));
    };

    QStringList files, leftOut, unreadable;
    for (const FileAnalysis& file : analysis.files) {
        const FileRecord& r = file.record;
        if (file.fate == Fate::Unreadable) {
            // An unreadable file's kind is "log" only for a trial log and null otherwise, since a
            // file that could not be read may not show what it is.
            unreadable.append(QStringLiteral("    {\"file\": %1, \"kind\": %2, \"reason\": %3, %4}")
                                  .arg(jsonString(file.path),
                                       r.kind == SourceKind::TrialLog
                                           ? jsonString(QStringLiteral("log"))
                                           : QStringLiteral("null"),
                                       jsonString(r.reason), journalKeys(r)));
            continue;
        }
        if (file.fate != Fate::Counted) {
            leftOut.append(
                QStringLiteral(
                    "    {\"file\": %1, \"reason\": %2, \"same_as\": %3, \"why\": %4, %5}")
                    .arg(jsonString(file.path), jsonString(fateKey(file.fate)),
                         file.sameAs >= 0
                             ? jsonString(analysis.files[std::size_t(file.sameAs)].path)
                             : QStringLiteral("null"),
                         jsonString(file.why), journalKeys(r)));
            continue;
        }
        QStringList notes;
        for (const QString& note : r.notes)
            notes.append(jsonString(note));
        const bool results = r.kind == SourceKind::ResultsFile;
        // A header object only for a results file that states at least one count. A count it
        // leaves out is null inside it.
        const QString header =
            results && (r.headerTrials || r.headerHits)
                ? QStringLiteral("{\"trials\": %1, \"hits\": %2}")
                      .arg(optionalNumber(r.headerTrials), optionalNumber(r.headerHits))
                : QStringLiteral("null");
        // With every value in a single arg call, Qt fills all markers in one pass, so a name such
        // as "a%2b" keeps its "%2". A later arg call would fill that "%2" in.
        files.append(
            // One call per group: a "%" in a file's name must not be filled in.
            QStringLiteral("    {\"file\": %1, \"kind\": %2, %3, \"p_normal\": %4, "
                           "\"header\": %5, \"header_agrees\": %6, \"cut\": %7, \"notes\": [%8], "
                           "%9}")
                .arg(jsonString(file.path),
                     jsonString(results ? QStringLiteral("results") : QStringLiteral("log")),
                     figures(file.figures), jsonNumber(file.figures.pNormal), header,
                     results && headerDisagrees(r) ? QStringLiteral("false")
                                                   : QStringLiteral("true"),
                     r.cut ? QStringLiteral("true") : QStringLiteral("false"),
                     notes.join(QStringLiteral(", ")), journalKeys(r)));
    }
    QString pooled = QStringLiteral("null");
    if (analysis.pooled) {
        const Combined& s = analysis.pooled->stouffer;
        pooled = QStringLiteral("{%1, \"stouffer_z\": %2, \"p_stouffer\": %3, "
                                "\"log10_p_stouffer\": %4}")
                     .arg(figures(analysis.pooled->figures), jsonNumber(s.z), jsonMagnitude(s.p),
                          fullNumberText(s.p.log10()));
    }
    // The top-level arrays put one item per line, each item with a four-space indent, and the
    // closing bracket at two spaces. An empty list stays "[]".
    const auto list = [](const QStringList& items) {
        return items.isEmpty() ? QStringLiteral("[]")
                               : QStringLiteral("[\n") + items.join(QStringLiteral(",\n")) +
                                     QStringLiteral("\n  ]");
    };
    const Skipped& k = analysis.skipped;
    // Raw counts, whether or not links were followed. noticeLines makes that distinction for the
    // text report.
    const QString skipped = QStringLiteral("{\"hidden\": %1, \"backups\": %2, \"temporaries\": "
                                           "%3, \"linked_folders\": %4}")
                                .arg(k.hidden)
                                .arg(k.backups)
                                .arg(k.temporaries)
                                .arg(k.linkedFolders);

    QString planObject = QStringLiteral("null");
    QString confirmatory = QStringLiteral("null");
    if (analysis.confirmatory) {
        const Confirmatory& c = *analysis.confirmatory;
        const plan::StoppingRule& rule = c.plan.stopping;
        // A fixed rule gives its session count. Any other rule gives the sequential Bayes factor
        // limits, the session range and how often to look.
        const QString stopping =
            rule.kind == plan::StoppingRule::Kind::Fixed
                ? QStringLiteral("{\"rule\": \"fixed\", \"sessions\": %1}").arg(rule.sessions)
                : QStringLiteral("{\"rule\": \"sequential-bf\", \"bf_upper\": %1, \"bf_lower\": "
                                 "%2, \"min_sessions\": %3, \"max_sessions\": %4, "
                                 "\"look_every\": %5}")
                      .arg(fullNumberText(rule.bfUpper), fullNumberText(rule.bfLower))
                      .arg(rule.minSessions)
                      .arg(rule.maxSessions)
                      .arg(rule.lookEvery);
        planObject = QStringLiteral("{\"study\": %1, \"identity\": %2, \"trials_per_session\": "
                                    "%3, \"direction\": %4, \"stopping\": %5}")
                         .arg(jsonString(c.plan.study), jsonString(c.plan.identity))
                         .arg(c.plan.trialsPerSession)
                         .arg(jsonString(directionKey(c.plan.direction)), stopping);
        QStringList sessions;
        for (const PlannedSession& s : c.sessions) {
            const FileRecord& r = analysis.files[std::size_t(s.file)].record;
            // One call: a "%" in a file's name must not be filled in.
            sessions.append(
                QStringLiteral("      {\"file\": %1, \"run\": %2, \"run_start\": %3, "
                               "\"session\": %4, \"trials\": %5, \"hits\": %6, "
                               "\"use\": %7}")
                    .arg(jsonString(analysis.files[std::size_t(s.file)].path), jsonString(r.runId),
                         jsonString(r.runStart), QString::number(s.record.session),
                         QString::number(s.record.trials), QString::number(s.record.hits),
                         jsonString(sessionUseKey(s.use))));
        }
        QStringList looks;
        for (const Look& look : c.outcome.looks)
            looks.append(QStringLiteral("      {\"sessions\": %1, \"trials\": %2, \"hits\": %3, "
                                        "\"bf10\": %4, \"log10_bf10\": %5, \"p_planned\": %6, "
                                        "\"log10_p_planned\": %7, \"decision\": %8}")
                             .arg(look.sessions)
                             .arg(look.trials)
                             .arg(look.hits)
                             .arg(jsonMagnitude(look.bf10), fullNumberText(look.bf10.log10()),
                                  jsonMagnitude(look.pPlanned),
                                  fullNumberText(look.pPlanned.log10()),
                                  jsonString(decisionKey(look.decision))));
        // A stopped outcome gives the number of its looks and the sessions at the last one, with
        // next_look null. An outcome still running gives only next_look, and the first two are
        // null.
        const bool stopped = c.outcome.conclusion != Decision::Continue;
        // One indent level deeper than list, since these arrays sit inside the confirmatory
        // object.
        const auto inner = [](const QStringList& items) {
            return items.isEmpty() ? QStringLiteral("[]")
                                   : QStringLiteral("[\n") + items.join(QStringLiteral(",\n")) +
                                         QStringLiteral("\n    ]");
        };
        confirmatory =
            QStringLiteral("{\n    \"conclusion\": %1,\n    \"stopped_at_look\": %2,\n"
                           "    \"stopped_at_sessions\": %3,\n    \"next_look\": %4,\n"
                           "    \"counted_sessions\": %5,\n    \"incomplete_sessions\": %6,\n"
                           "    \"after_stop_sessions\": %7,\n    \"looks\": %8,\n"
                           "    \"sessions\": %9\n  }")
                .arg(jsonString(decisionKey(c.outcome.conclusion)),
                     stopped ? QString::number(c.outcome.looks.size()) : QStringLiteral("null"),
                     stopped ? QString::number(c.outcome.looks.back().sessions)
                             : QStringLiteral("null"),
                     stopped ? QStringLiteral("null") : QString::number(c.outcome.nextLook),
                     QString::number(c.outcome.counted), QString::number(c.incomplete),
                     QString::number(c.afterStop), inner(looks), inner(sessions));
    }
    // Joined, not filled in: the parts hold file names, which may hold a "%".
    const QStringList parts = {
        QStringLiteral("\"heading\": ") + jsonString(analysisHeading(analysis.confirmatory)),
        QStringLiteral("\"analysis\": ") + jsonString(analysis.confirmatory
                                                          ? QStringLiteral("confirmatory")
                                                          : QStringLiteral("exploratory")),
        QStringLiteral("\"plan\": ") + planObject,
        QStringLiteral("\"direction\": ") + direction,
        QStringLiteral("\"files\": ") + list(files),
        QStringLiteral("\"left_out\": ") + list(leftOut),
        QStringLiteral("\"unreadable\": ") + list(unreadable),
        QStringLiteral("\"skipped\": ") + skipped,
        QStringLiteral("\"pooled\": ") + pooled,
        QStringLiteral("\"confirmatory\": ") + confirmatory,
    };
    // The parts go into one object with two-space indents and a closing newline, and the result is
    // encoded as UTF-8.
    return (QStringLiteral("{\n  ") + parts.join(QStringLiteral(",\n  ")) + QStringLiteral("\n}\n"))
        .toUtf8();
}

// One line per unreadable file, in the order of analysis.files: its path, a colon and the reason
// it could not be read.
QStringList unreadableLines(const Analysis& analysis) {
    QStringList lines;
    for (const FileAnalysis& file : analysis.files) {
        if (file.fate == Fate::Unreadable)
            lines.append(file.path + QStringLiteral(": ") + file.record.reason);
    }
    return lines;
}

} // namespace esp::analyze
