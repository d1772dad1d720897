#pragma once

#include "analyze/analysis.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace esp::analyze {

// A figure in full: the shortest text that reads back as the same double, or 17 significant
// digits when it lies beyond a double's range ("8.7098...e-603").
QString fullNumberText(long double value);
// A figure to read at a glance: 4 significant digits, trailing zeros kept ("0.1000").
QString shortNumberText(long double value);
// A figure that may lie beyond any floating-point range, never 0 or ∞: `digits` significant
// digits, in scientific notation from its logarithm where it must be ("9.990e-301030").
QString magnitudeText(const Magnitude& m, int digits);
// The window's own figure; where it underflowed, the bound it lies under.
QString windowFigureText(double p);
// A bound of the interval with digits enough to tell it from 0 and 1 ("3.689e-06",
// "0.99999631"); exactly "0" and "1" where it is that.
QString boundText(double bound);

// A file's or the pool's figures as the table's cells: trials, hits, hit rate, 95% interval, the
// window's figure, p and BF10.
QStringList figureCells(const Figures& f);

// Lines of cells aligned in columns (widths as a terminal shows them): the columns named in
// `left` to the left, the rest (figures) to the right; no line ends in spaces.
QString alignedTable(const std::vector<QStringList>& rows, std::initializer_list<qsizetype> left);

// What the planned direction means, in Japanese: "上側（偶然より多く当たる）".
QString directionText(Direction direction);

// The heading ("confirmatory: plan NAME (identity)" or "exploratory"), then the aligned table
// with Japanese headings, one row per file (an unreadable or uncounted file
// with its reason instead of figures) and a pooled row, then Stouffer's figure, what was noticed
// about the files, what was left out and why, and a one-line caveat.
QString textReport(const Analysis& analysis);

// A heading line, one line per file, under a plan one per session and per look, and one pooled
// line; UTF-8 with a byte order mark and CR LF line ends.
QByteArray csvReport(const Analysis& analysis);

// {"heading", "analysis", "plan", "direction", "files": [...], "left_out": [...],
// "unreadable": [...], "skipped": {...}, "pooled": {...}, "confirmatory": {...}}; see
// docs/analyzer.md. Figures beyond a double's range are null, beside their always finite log10_
// twins.
QByteArray jsonReport(const Analysis& analysis);

// "file: reason" for each file that could not be read, for the error stream.
QStringList unreadableLines(const Analysis& analysis);

// What the text says about the files beyond their figures, one line each (cut files, rows left
// out, a results line that disagrees with its record, names skipped in folders).
QStringList noticeLines(const Analysis& analysis);

// Each journal's software as its run row names it: version, commit, the executable's SHA-256 and
// any test setting; a journal of a format from before says it has none. Empty without journals.
QStringList softwareLines(const Analysis& analysis);

// The caveat printed under the table.
QString caveatLine();

// The label of the pooled row: "全体", or under a plan the sessions its rule counted.
QString pooledLabel(const Analysis& analysis);
// Stouffer's z of the pooled files (under a plan: of the counted sessions) and its tail.
QString stoufferLine(const Analysis& analysis);
// Under a plan: the plan, the rule's conclusion, its looks, every session in the order run and
// how it was used, and what was not counted. Empty without a plan.
QStringList confirmatoryLines(const Analysis& analysis);

} // namespace esp::analyze
