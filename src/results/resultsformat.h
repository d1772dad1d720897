#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace esp::results {

// The results file is text in code page 932 (see platform/codepage.h) with CR LF line ends:
// one results line from the trial window, then a details line per subject entered since.
//
// A line is a row of items, each a label and a value, written exactly as the boxes hold them
// (line breaks included). Between items, spaces fill up to the start of the next print zone;
// zones are 14 columns wide (columns 1, 15, 29, ...). A column is a byte of the file: a
// double-byte character takes two, as it does in a fixed-width editor. An item that ends
// exactly at a zone boundary is followed by a whole zone of spaces, so items never touch.
// After a line break inside a value, columns count from the start of the new line.

inline constexpr int kPrintZoneWidth = 14;
inline constexpr QStringView kLineEnd = u"\r\n"; // every line ends so, values' own breaks too

// The trial window's values, in the order the results line holds them.
struct ResultsValues {
    QString trialCount;    // Text1
    QString totalHits;     // Text3
    QString probability;   // Text2
    QString psychicDegree; // Text11
    QString record;        // Text8
    QString hitTime;       // Text12
    QString missTime;      // Text13
    QString comment;       // Text9
};

// The details window's values.
struct DetailsValues {
    QString name;      // Text1
    QString birthDate; // Text2
    QString date;      // Text3
    QString time;      // Text5
};

// A value with the caption of the box it came from, for messages about it.
struct NamedValue {
    QString boxCaption;
    QString text;
};

std::array<NamedValue, 8> namedValues(const ResultsValues& values);
std::array<NamedValue, 4> namedValues(const DetailsValues& values);

// Whole lines, line end included, as wide text.
QString resultsLine(const ResultsValues& values);
QString detailsLine(const DetailsValues& values);

// How many columns a text takes in the file: 1 for single-byte characters (ASCII and
// half-width katakana), 2 for every other character.
int columnWidth(QStringView text);

// The record of a results file's text: its "○"/"×" marks in order, and whether the text ends
// before the record does. The record starts at the first lower-case "o" or "x"; every third
// character from the third one on is a mark, up to the first "コメント" after that start, which
// ends the record. A text cut short before that label (a copy stopped part-way, a disk that
// filled) still holds the marks of its whole triplets; `cut` says the end is missing. The record
// is empty when the text holds no "o"/"x" (`cut` when it holds no "コメント" either), and when
// the first "o"/"x" comes after the results line's comment label.
struct RecordMarks {
    QString marks;
    bool cut = false;
};
RecordMarks readRecordMarks(QStringView text);

// The marks of readRecordMarks(text), cut or not.
QString extractMarks(QStringView text);

// The counts the results line states ("試行数　20", "的中数　14"), where its text holds them as
// whole numbers; an edited or cut line may hold neither.
struct StatedCounts {
    std::optional<qint64> trials;
    std::optional<qint64> hits;
};
StatedCounts statedCounts(QStringView text);

} // namespace esp::results
