#pragma once

#include "platform/textfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace esp::test {

// Bytes no text layer would pass through unchanged: a NUL, CR LF, code page 932, a lone LF.
inline const QByteArray kOddBytes("line\0one\r\n\x93\xfa\x96\x7b\n", 15);

// Both ways of writing a file, for tests that hold for each of them.
struct NamedOperation {
    const char* name;
    platform::FileResult (*run)(const QString&, QByteArrayView);
};

inline const NamedOperation kOperations[] = {
    {"replace",
     [](const QString& path, QByteArrayView bytes) { return platform::replaceFile(path, bytes); }},
    {"append",
     [](const QString& path, QByteArrayView bytes) { return platform::appendToFile(path, bytes); }},
};

} // namespace esp::test
