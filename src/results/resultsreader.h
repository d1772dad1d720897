#pragma once

#include "platform/textfile.h"

#include <QByteArrayView>
#include <QString>

namespace esp::results {

// Results files are a few kilobytes; anything this large is not one.
constexpr qint64 kMaxResultsFileBytes = qint64{16} * 1024 * 1024;

// Reads a results file whole, with the limit above.
platform::FileContents readResultsFile(const QString& path);

// The text of a results file's bytes. The program writes code page 932, but an editor may have
// saved the file again as UTF-8 or UTF-16, so:
// - a UTF-8 or UTF-16 byte-order mark is honoured (and is not part of the text);
// - bytes that are valid UTF-8 but not valid code page 932 are read as UTF-8;
// - anything else is read as code page 932, each invalid character becoming U+FFFD.
// Text that is valid both ways (plain ASCII, say) is read as code page 932, as it was written.
QString decodeResultsText(QByteArrayView bytes);

// A results file read and decoded, or why it could not be read.
struct ResultsText {
    bool ok = false;
    QString text;
    platform::FileProblem problem; // when not ok
};
ResultsText readResultsText(const QString& path);

} // namespace esp::results
