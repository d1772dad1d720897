#pragma once

#include "analyze/analysis.h"

#include <QByteArray>
#include <QString>

namespace esp::analyze {

// A figure in full: the shortest text that reads back as the same double, or 17 significant
// digits when it lies beyond a double's range ("8.7098...e-603"). Infinity is "inf".
QString fullNumberText(long double value);
// A figure to read at a glance: 4 significant digits, trailing zeros kept ("0.1000").
QString shortNumberText(long double value);

// The aligned table with Japanese headings, one row per file (an unreadable file with its
// reason instead of figures) and a pooled row, then Stouffer's figure and a one-line caveat.
QString textReport(const Analysis& analysis);

// One line per file and one pooled line, UTF-8 with a byte order mark and CR LF line ends.
QByteArray csvReport(const Analysis& analysis);

// {"files": [...], "pooled": {...}}: the files that could be read, each with exactly the keys
// file, trials, hits, p_normal, p_exact, p_exact_two_sided, bf10_above, ci95; pooled with
// trials, hits, p_exact, p_exact_two_sided, bf10_above, ci95, stouffer_z, p_stouffer, or null
// when no file could be read. Figures are the nearest doubles: below the least double a
// probability is 0, and a Bayes factor beyond the largest is null.
QByteArray jsonReport(const Analysis& analysis);

// "file: reason" for each file that could not be read, for the error stream.
QStringList unreadableLines(const Analysis& analysis);

// The caveat printed under the table.
QString caveatLine();

} // namespace esp::analyze
