#include "analyze/writers.h"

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

QString charsText(long double value, int digits) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

bool fitsDouble(long double value) {
    const long double magnitude = std::fabs(value);
    return magnitude == 0 || (magnitude >= std::numeric_limits<double>::min() &&
                              magnitude <= std::numeric_limits<double>::max());
}

// "m.mmme±x" from a base-10 logarithm, for figures beyond every floating-point range.
QString scientificFromLog10(long double log10, int digits) {
    long double exponent = std::floor(log10);
    long double mantissa = std::pow(10.0L, log10 - exponent);
    const long double scale = std::pow(10.0L, digits - 1);
    mantissa = std::round(mantissa * scale) / scale;
    if (mantissa >= 10) {
        mantissa /= 10;
        exponent += 1;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lfe%+.0Lf", digits - 1, mantissa, exponent);
    return QString::fromLatin1(buffer);
}

QString rateText(double value) {
    return QString::number(value, 'f', 3);
}

QString intervalText(const Figures& f) {
    return QStringLiteral("%1–%2").arg(boundText(f.ciLow), boundText(f.ciHigh));
}

QString msText(const std::optional<double>& ms) {
    return ms ? QString::number(*ms, 'f', 0) : QStringLiteral("-");
}

QString kindText(SourceKind kind) {
    return kind == SourceKind::TrialLog ? QStringLiteral("ログ") : QStringLiteral("結果");
}

QString sideText(Direction direction) {
    switch (direction) {
    case Direction::Above:
        return QStringLiteral("上側");
    case Direction::Below:
        return QStringLiteral("下側");
    case Direction::TwoSided:
        break;
    }
    return QStringLiteral("両側");
}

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
        break;
    }
    return QStringLiteral("merged");
}

// Why a file is not counted, naming the file it goes with.
QString leftOutText(const Analysis& analysis, const FileAnalysis& file) {
    const QString other =
        file.sameAs >= 0 ? analysis.files[std::size_t(file.sameAs)].path : QString();
    return QStringLiteral("%1（%2）").arg(file.why, other);
}

bool headerDisagrees(const FileRecord& r) {
    return (r.headerTrials && *r.headerTrials != r.trials) ||
           (r.headerHits && *r.headerHits != r.hits);
}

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

QStringList figureCells(const Figures& f) {
    return {QString::number(f.trials), QString::number(f.hits),     rateText(f.hitRate),
            intervalText(f),           windowFigureText(f.pNormal), magnitudeText(f.pPlanned, 4),
            magnitudeText(f.bf10, 4)};
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString jsonString(const QString& text) {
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
        default: {
            // A surrogate pair is one character; a lone surrogate (a byte of a name that is not
            // UTF-8) cannot be written as UTF-8 and is escaped, as are control characters.
            const bool pair =
                c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair) {
                out += c;
                out += text[++i];
            } else if (c.unicode() < 0x20 || c.isSurrogate()) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        }
    }
    return out + QLatin1Char('"');
}

// JSON readers hold numbers as doubles (and some refuse any other), so JSON gets the double
// nearest to each figure, or null where the figure lies beyond a double: never a 0 or an
// infinity that the figure is not. Its log10_ twin is always there.
QString jsonNumber(long double value) {
    if (!std::isfinite(value) || !fitsDouble(value) || (value == 0))
        return QStringLiteral("null");
    return fullNumberText(static_cast<double>(value));
}

QString jsonMagnitude(const Magnitude& m) {
    const std::optional<double> d = m.asDouble();
    return d ? fullNumberText(*d) : QStringLiteral("null");
}

QString jsonInterval(const Figures& f) {
    // The bounds are doubles; 0 and 1 here are exact.
    return QStringLiteral("[%1, %2]").arg(fullNumberText(f.ciLow), fullNumberText(f.ciHigh));
}

QString csvMagnitude(const Magnitude& m) {
    if (const std::optional<double> d = m.asDouble())
        return fullNumberText(*d);
    return magnitudeText(m, 12);
}

QString csvOptional(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QString();
}

} // namespace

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

QString magnitudeText(const Magnitude& m, int digits) {
    if (m.value > kLeastExact && m.value < kMostExact) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%#.*Lg", digits, m.value);
        return QString::fromLatin1(buffer);
    }
    return scientificFromLog10(m.ln / std::log(10.0L), digits);
}

QString windowFigureText(double p) {
    if (p > 0)
        return shortNumberText(p);
    return QStringLiteral("< %1").arg(shortNumberText(std::numeric_limits<double>::denorm_min()));
}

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

QString caveatLine() {
    return QStringLiteral(
        "注意: p 値は試行数と向きを前もって決めたときだけ意味があり（よい成績で打ち切ると無意味）、"
        "BF10 "
        "は打ち切りに左右されにくく、全体の値は各ファイルが別々の被験者であることを前提とします。");
}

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
        if (s.linkedFolders)
            parts << QStringLiteral("フォルダへのリンク %1").arg(s.linkedFolders);
        lines.append(QStringLiteral("フォルダの中で %1 個を読みませんでした: %2"
                                    "（--all ですべて読みます）。")
                         .arg(s.total())
                         .arg(parts.join(QStringLiteral("、"))));
    }
    return lines;
}

QString textReport(const Analysis& analysis) {
    const QString side = sideText(analysis.direction);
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
        QStringList cells = {QStringLiteral("全体"), QString()};
        cells += figureCells(analysis.pooled->figures);
        cells += {QString(), QString()};
        rows.push_back(cells);
    }

    // Each cell's width once; then every line written straight into the text.
    std::vector<std::vector<int>> cellWidths(rows.size());
    std::vector<int> widths;
    for (const QString& heading : headings)
        widths.push_back(results::columnWidth(heading));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const QString& cell : rows[r])
            cellWidths[r].push_back(results::columnWidth(cell));
        if (rows[r].size() != headings.size())
            continue; // a reason runs on past the columns
        for (qsizetype i = 0; i < rows[r].size(); ++i)
            widths[std::size_t(i)] =
                std::max(widths[std::size_t(i)], cellWidths[r][std::size_t(i)]);
    }
    int total = 0;
    for (int w : widths)
        total += w + 2;

    QString out;
    out.reserve(qsizetype(rows.size() + 4) * (total + 16));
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
        const Combined& s = analysis.pooled->stouffer;
        out += QStringLiteral("Stouffer の z = %1（%2 ファイル）、%3の確率 p = %4\n")
                   .arg(shortNumberText(s.z))
                   .arg(s.scores)
                   .arg(side, magnitudeText(s.p, 4));
    } else {
        out += QStringLiteral("数えられるファイルがありません。\n");
    }
    const QStringList notices = noticeLines(analysis);
    if (!notices.isEmpty())
        out += QStringLiteral("\n") + notices.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    out += caveatLine() + QLatin1Char('\n');
    return out;
}

QByteArray csvReport(const Analysis& analysis) {
    const QString header = QStringLiteral(
        "row,file,kind,counted,trials,hits,hit_rate,ci95_low,ci95_high,p_normal,direction,"
        "p_planned,p_above,p_below,p_two_sided,log10_p_planned,bf10,log10_bf10,"
        "mean_hit_reaction_ms,mean_miss_reaction_ms,header_trials,header_hits,header_agrees,cut,"
        "stouffer_z,p_stouffer,log10_p_stouffer,note,error");
    const QString direction = directionKey(analysis.direction);
    const auto figures = [&](const Figures& f) {
        return QStringList{QString::number(f.trials),
                           QString::number(f.hits),
                           fullNumberText(f.hitRate),
                           fullNumberText(f.ciLow),
                           fullNumberText(f.ciHigh),
                           f.pNormal > 0 ? fullNumberText(f.pNormal) : windowFigureText(0),
                           direction,
                           csvMagnitude(f.pPlanned),
                           csvMagnitude(f.pAbove),
                           csvMagnitude(f.pBelow),
                           csvMagnitude(f.pTwoSided),
                           fullNumberText(f.pPlanned.log10()),
                           csvMagnitude(f.bf10),
                           fullNumberText(f.bf10.log10())};
    };
    const auto optionalMs = [](const std::optional<double>& ms) {
        return ms ? fullNumberText(*ms) : QString();
    };
    constexpr int kFigureColumns = 14;
    constexpr int kAfterFigures = 10; // the reaction times to the note

    QStringList lines = {header};
    for (const FileAnalysis& file : analysis.files) {
        const FileRecord& r = file.record;
        QStringList cells = {QStringLiteral("file"), csvField(file.path),
                             !r.reason.isEmpty() && !r.ok     ? QString()
                             : r.kind == SourceKind::TrialLog ? QStringLiteral("log")
                                                              : QStringLiteral("results"),
                             fateKey(file.fate)};
        if (file.fate == Fate::Unreadable) {
            cells += QStringList(kFigureColumns + kAfterFigures, QString());
            cells += csvField(r.reason);
            lines.append(cells.join(QLatin1Char(',')));
            continue;
        }
        cells += figures(file.figures);
        const bool results = r.kind == SourceKind::ResultsFile;
        QStringList notes = r.notes;
        if (file.fate != Fate::Counted)
            notes.prepend(leftOutText(analysis, file));
        cells += {optionalMs(r.meanHitReactionMs),
                  optionalMs(r.meanMissReactionMs),
                  csvOptional(r.headerTrials),
                  csvOptional(r.headerHits),
                  results ? (headerDisagrees(r) ? QStringLiteral("no") : QStringLiteral("yes"))
                          : QString(),
                  results ? (r.cut ? QStringLiteral("yes") : QStringLiteral("no")) : QString(),
                  QString(),
                  QString(),
                  QString(),
                  csvField(notes.join(QStringLiteral(" / "))),
                  QString()};
        lines.append(cells.join(QLatin1Char(',')));
    }
    if (analysis.pooled) {
        const Pooled& p = *analysis.pooled;
        QStringList cells = {QStringLiteral("pooled"), QString(), QString(), QString()};
        cells += figures(p.figures);
        cells += {QString(),
                  QString(),
                  QString(),
                  QString(),
                  QString(),
                  QString(),
                  fullNumberText(p.stouffer.z),
                  csvMagnitude(p.stouffer.p),
                  fullNumberText(p.stouffer.p.log10()),
                  QString(),
                  QString()};
        lines.append(cells.join(QLatin1Char(',')));
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray jsonReport(const Analysis& analysis) {
    const QString direction = jsonString(directionKey(analysis.direction));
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

    QStringList files, leftOut;
    for (const FileAnalysis& file : analysis.files) {
        const FileRecord& r = file.record;
        if (file.fate == Fate::Unreadable)
            continue;
        if (file.fate != Fate::Counted) {
            leftOut.append(
                QStringLiteral("    {\"file\": %1, \"reason\": %2, \"same_as\": %3, \"why\": %4}")
                    .arg(jsonString(file.path), jsonString(fateKey(file.fate)),
                         file.sameAs >= 0
                             ? jsonString(analysis.files[std::size_t(file.sameAs)].path)
                             : QStringLiteral("null"),
                         jsonString(file.why)));
            continue;
        }
        QStringList notes;
        for (const QString& note : r.notes)
            notes.append(jsonString(note));
        const bool results = r.kind == SourceKind::ResultsFile;
        const QString header =
            results && (r.headerTrials || r.headerHits)
                ? QStringLiteral("{\"trials\": %1, \"hits\": %2}")
                      .arg(optionalNumber(r.headerTrials), optionalNumber(r.headerHits))
                : QStringLiteral("null");
        files.append(
            // One call per group: a "%" in a file's name must not be filled in.
            QStringLiteral("    {\"file\": %1, \"kind\": %2, %3, \"p_normal\": %4, "
                           "\"header\": %5, \"header_agrees\": %6, \"cut\": %7, \"notes\": [%8]}")
                .arg(jsonString(file.path),
                     jsonString(results ? QStringLiteral("results") : QStringLiteral("log")),
                     figures(file.figures), jsonNumber(file.figures.pNormal), header,
                     results && headerDisagrees(r) ? QStringLiteral("false")
                                                   : QStringLiteral("true"),
                     r.cut ? QStringLiteral("true") : QStringLiteral("false"),
                     notes.join(QStringLiteral(", "))));
    }
    QString pooled = QStringLiteral("null");
    if (analysis.pooled) {
        const Combined& s = analysis.pooled->stouffer;
        pooled = QStringLiteral("{%1, \"stouffer_z\": %2, \"p_stouffer\": %3, "
                                "\"log10_p_stouffer\": %4}")
                     .arg(figures(analysis.pooled->figures), jsonNumber(s.z), jsonMagnitude(s.p),
                          fullNumberText(s.p.log10()));
    }
    const auto list = [](const QStringList& items) {
        return items.isEmpty() ? QStringLiteral("[]")
                               : QStringLiteral("[\n") + items.join(QStringLiteral(",\n")) +
                                     QStringLiteral("\n  ]");
    };
    const Skipped& k = analysis.skipped;
    const QString skipped = QStringLiteral("{\"hidden\": %1, \"backups\": %2, \"temporaries\": "
                                           "%3, \"linked_folders\": %4}")
                                .arg(k.hidden)
                                .arg(k.backups)
                                .arg(k.temporaries)
                                .arg(k.linkedFolders);
    return QStringLiteral("{\n  \"direction\": %1,\n  \"files\": %2,\n  \"left_out\": %3,\n"
                          "  \"skipped\": %4,\n  \"pooled\": %5\n}\n")
        .arg(direction, list(files), list(leftOut), skipped, pooled)
        .toUtf8();
}

QStringList unreadableLines(const Analysis& analysis) {
    QStringList lines;
    for (const FileAnalysis& file : analysis.files) {
        if (file.fate == Fate::Unreadable)
            lines.append(file.path + QStringLiteral(": ") + file.record.reason);
    }
    return lines;
}

} // namespace esp::analyze
