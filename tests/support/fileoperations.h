#pragma once

#include "platform/textfile.h"

#include <QByteArrayView>
#include <QString>

namespace esp::test {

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
