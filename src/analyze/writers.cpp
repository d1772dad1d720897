#include "analyze/writers.h"

#include "results/resultsformat.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace esp::analyze {

namespace {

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

QString rateText(double value) {
    return QString::number(value, 'f', 3);
}

QString intervalText(const Figures& f) {
    return QStringLiteral("%1–%2").arg(rateText(f.ciLow), rateText(f.ciHigh));
}

QString msText(const std::optional<double>& ms) {
    return ms ? QString::number(*ms, 'f', 0) : QStringLiteral("-");
}

enum class Align { Left, Right };

// Pads to a width in columns, a Japanese character taking two, as a terminal shows it.
QString padded(const QString& text, int width, Align align) {
    const QString fill(std::max(0, width - results::columnWidth(text)), QLatin1Char(' '));
    return align == Align::Left ? text + fill : fill + text;
}

QString kindText(SourceKind kind) {
    return kind == SourceKind::TrialLog ? QStringLiteral("ログ") : QStringLiteral("結果");
}

QStringList figureCells(const Figures& f) {
    return {QString::number(f.trials),
            QString::number(f.hits),
            rateText(f.hitRate),
            intervalText(f),
            shortNumberText(f.pNormal),
            shortNumberText(f.pExact),
            shortNumberText(f.pExactTwoSided),
            shortNumberText(f.bf10Above)};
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
    for (QChar c : text) {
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
// nearest to each figure: a probability below the least double is 0 there, and a Bayes factor
// beyond the largest is null. The text and CSV forms keep the whole figure.
QString jsonNumber(long double value) {
    const double nearest = static_cast<double>(value);
    if (!std::isfinite(nearest))
        return QStringLiteral("null");
    return fullNumberText(nearest);
}

QString jsonInterval(const Figures& f) {
    return QStringLiteral("[%1, %2]").arg(jsonNumber(f.ciLow), jsonNumber(f.ciHigh));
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

QString caveatLine() {
    return QStringLiteral(
        "注意: p 値は試行数を前もって決めたときだけ意味があり（よい成績で打ち切ると無意味）、"
        "BF10 "
        "は打ち切りに左右されにくく、全体の値は各ファイルが別々の被験者であることを前提とします。");
}

QString textReport(const Analysis& analysis) {
    const QStringList headings = {
        QStringLiteral("ファイル"),       QStringLiteral("種類"),
        QStringLiteral("試行数"),         QStringLiteral("的中数"),
        QStringLiteral("的中率"),         QStringLiteral("95%信頼区間"),
        QStringLiteral("p(正規近似)"),    QStringLiteral("p(正確・片側)"),
        QStringLiteral("p(正確・両側)"),  QStringLiteral("BF10"),
        QStringLiteral("反応ms(当たり)"), QStringLiteral("反応ms(はずれ)")};

    // Rows of cells; an unreadable file has its name and its reason only.
    std::vector<QStringList> rows;
    for (const FileAnalysis& file : analysis.files) {
        if (!file.record.ok) {
            rows.push_back({file.path, QStringLiteral("読めません: ") + file.record.reason});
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

    std::vector<int> widths;
    for (const QString& heading : headings)
        widths.push_back(results::columnWidth(heading));
    for (const QStringList& row : rows) {
        if (row.size() != headings.size())
            continue; // a reason runs on past the columns
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], results::columnWidth(row[i]));
    }

    const auto line = [&](const QStringList& cells) {
        QStringList parts;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            const Align align = i < 2 ? Align::Left : Align::Right;
            parts.append(last && align == Align::Left ? cells[i]
                                                      : padded(cells[i], widths[i], align));
        }
        QString text = parts.join(QStringLiteral("  "));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };

    QString out = line(headings);
    int total = 0;
    for (int w : widths)
        total += w + 2;
    out += QString(total - 2, QLatin1Char('-')) + QLatin1Char('\n');
    for (const QStringList& row : rows)
        out += line(row);
    if (analysis.pooled) {
        const Combined& s = analysis.pooled->stouffer;
        out += QStringLiteral("Stouffer の z = %1（%2 ファイル）、上側の確率 p = %3\n")
                   .arg(shortNumberText(s.z))
                   .arg(s.scores)
                   .arg(shortNumberText(s.pUpper));
    } else {
        out += QStringLiteral("読めたファイルがありません。\n");
    }
    out += caveatLine() + QLatin1Char('\n');
    return out;
}

QByteArray csvReport(const Analysis& analysis) {
    const QString header = QStringLiteral(
        "row,file,kind,trials,hits,hit_rate,ci95_low,ci95_high,p_normal,p_exact,"
        "p_exact_two_sided,bf10_above,mean_hit_reaction_ms,mean_miss_reaction_ms,stouffer_z,"
        "p_stouffer,error");
    const auto figures = [](const Figures& f) {
        return QStringList{QString::number(f.trials),  QString::number(f.hits),
                           fullNumberText(f.hitRate),  fullNumberText(f.ciLow),
                           fullNumberText(f.ciHigh),   fullNumberText(f.pNormal),
                           fullNumberText(f.pExact),   fullNumberText(f.pExactTwoSided),
                           fullNumberText(f.bf10Above)};
    };
    const auto optionalMs = [](const std::optional<double>& ms) {
        return ms ? fullNumberText(*ms) : QString();
    };

    QStringList lines = {header};
    for (const FileAnalysis& file : analysis.files) {
        QStringList cells = {QStringLiteral("file"), csvField(file.path)};
        if (!file.record.ok) {
            cells += QStringList(13, QString());
            cells += csvField(file.record.reason);
            lines.append(cells.join(QLatin1Char(',')));
            continue;
        }
        cells += file.record.kind == SourceKind::TrialLog ? QStringLiteral("log")
                                                          : QStringLiteral("results");
        cells += figures(file.figures);
        cells += {optionalMs(file.record.meanHitReactionMs),
                  optionalMs(file.record.meanMissReactionMs), QString(), QString(), QString()};
        lines.append(cells.join(QLatin1Char(',')));
    }
    if (analysis.pooled) {
        const Pooled& p = *analysis.pooled;
        QStringList cells = {QStringLiteral("pooled"), QString(), QString()};
        cells += figures(p.figures);
        cells += {QString(), QString(), fullNumberText(p.stouffer.z),
                  fullNumberText(p.stouffer.pUpper), QString()};
        lines.append(cells.join(QLatin1Char(',')));
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray jsonReport(const Analysis& analysis) {
    QStringList files;
    for (const FileAnalysis& file : analysis.files) {
        if (!file.record.ok)
            continue;
        const Figures& f = file.figures;
        files.append(QStringLiteral("    {\"file\": %1, \"trials\": %2, \"hits\": %3, "
                                    "\"p_normal\": %4, \"p_exact\": %5, "
                                    "\"p_exact_two_sided\": %6, \"bf10_above\": %7, "
                                    "\"ci95\": %8}")
                         // One call: a "%" in a file's name must not be filled in.
                         .arg(jsonString(file.path), QString::number(f.trials),
                              QString::number(f.hits), jsonNumber(f.pNormal), jsonNumber(f.pExact),
                              jsonNumber(f.pExactTwoSided), jsonNumber(f.bf10Above),
                              jsonInterval(f)));
    }
    QString pooled = QStringLiteral("null");
    if (analysis.pooled) {
        const Figures& f = analysis.pooled->figures;
        const Combined& s = analysis.pooled->stouffer;
        pooled = QStringLiteral("{\"trials\": %1, \"hits\": %2, \"p_exact\": %3, "
                                "\"p_exact_two_sided\": %4, \"bf10_above\": %5, \"ci95\": %6, "
                                "\"stouffer_z\": %7, \"p_stouffer\": %8}")
                     .arg(QString::number(f.trials), QString::number(f.hits), jsonNumber(f.pExact),
                          jsonNumber(f.pExactTwoSided), jsonNumber(f.bf10Above), jsonInterval(f),
                          jsonNumber(s.z), jsonNumber(s.pUpper));
    }
    const QString filesText =
        files.isEmpty()
            ? QStringLiteral("[]")
            : QStringLiteral("[\n") + files.join(QStringLiteral(",\n")) + QStringLiteral("\n  ]");
    return QStringLiteral("{\n  \"files\": %1,\n  \"pooled\": %2\n}\n")
        .arg(filesText, pooled)
        .toUtf8();
}

QStringList unreadableLines(const Analysis& analysis) {
    QStringList lines;
    for (const FileAnalysis& file : analysis.files) {
        if (!file.record.ok)
            lines.append(file.path + QStringLiteral(": ") + file.record.reason);
    }
    return lines;
}

} // namespace esp::analyze
