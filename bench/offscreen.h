#pragma once

#include <QByteArray>
#include <QtGlobal>

// Benchmarks run on Qt's offscreen platform unless the caller chose another one. Call before
// the application object is created.
inline void useOffscreenPlatformByDefault() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}
